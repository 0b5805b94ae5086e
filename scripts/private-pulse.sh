#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private PulseAudio server for tests and benchmarks, so that nothing ever plays on a user's
# real speakers: its own runtime folder, a null sink "radio" (8-bit, 11025 Hz, mono) as the
# default sink and its monitor as the default source. A low-latency helper stream of silence keeps
# the null sink from running at its 2 s default latency.
#
# Usage: scripts/private-pulse.sh start DIR   starts the server with DIR as XDG_RUNTIME_DIR
#        scripts/private-pulse.sh stop DIR    stops it and removes DIR
# Clients need XDG_RUNTIME_DIR=DIR and PULSE_SERVER=unix:DIR/pulse/native.
# With NIMBREL_SOUND_SERVER=pipewire the server is PipeWire's PulseAudio server (pipewire,
# wireplumber and pipewire-pulse of their own), as a Debian 12 desktop runs it, instead of
# PulseAudio; clients reach it the same way.
set -euo pipefail

action=${1:?start or stop}
dir=${2:?runtime folder}

stop_server() {
  if [ -f "$dir/helper.pid" ]; then
    kill "$(cat "$dir/helper.pid")" 2>/dev/null || true
  fi
  # PipeWire's daemons, newest first (its PulseAudio server's pid is pulse/pid, as PulseAudio's).
  for name in wireplumber pipewire dbus; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
    fi
  done
  if [ -f "$dir/pulse/pid" ]; then
    pid=$(cat "$dir/pulse/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
}

case "$action" in
  start)
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir/home"
    chmod 700 "$dir"
    export XDG_RUNTIME_DIR="$dir" HOME="$dir/home" PULSE_SERVER="unix:$dir/pulse/native"
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS
    if [ "${NIMBREL_SOUND_SERVER:-pulseaudio}" = pipewire ]; then
      mkdir -p "$dir/pulse"
      # WirePlumber, which PipeWire needs to link streams and keep the default devices, wants a
      # session bus: one of its own, not the user's.
      dbus-daemon --session --fork --address="unix:path=$dir/bus" --print-pid >"$dir/dbus.pid"
      export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
      pipewire >"$dir/pipewire.log" 2>&1 &
      echo $! >"$dir/pipewire.pid"
      for _ in $(seq 100); do
        [ -S "$dir/pipewire-0" ] && break
        sleep 0.02
      done
      wireplumber >"$dir/wireplumber.log" 2>&1 &
      echo $! >"$dir/wireplumber.pid"
      pipewire-pulse >"$dir/pulse.log" 2>&1 &
      echo $! >"$dir/pulse/pid"
      for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.05
      done
      # PipeWire runs its graph at 48 kHz and resamples every stream to it; at the radio's rate
      # the null sink's loop is sample for sample, as PulseAudio's is.
      pw-metadata -n settings 0 clock.force-rate 11025 >/dev/null
      pactl load-module module-null-sink sink_name=radio format=u8 rate=11025 channels=1 \
        >/dev/null
      for _ in $(seq 100); do
        pactl list short sources | grep -q 'radio.monitor' && break
        sleep 0.05
      done
    else
      pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
        --log-target="file:$dir/pulse.log" \
        -L "module-native-protocol-unix auth-anonymous=1" \
        -L "module-null-sink sink_name=radio format=u8 rate=11025 channels=1"
      for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.05
      done
    fi
    pactl set-default-sink radio
    pactl set-default-source radio.monitor
    # 16-bit zeros are silence; they share the sink without changing the 8-bit samples.
    pacat --playback --device=radio --format=s16le --rate=11025 --channels=1 --latency-msec=20 \
      --raw /dev/zero >/dev/null 2>&1 &
    echo $! >"$dir/helper.pid"
    for _ in $(seq 100); do
      [ -n "$(pactl list short sink-inputs)" ] && break
      sleep 0.02
    done
    # The sink starts with 2 s of latency, which the helper's first samples fill; streams that
    # come before it has drained would stall that long.
    for _ in $(seq 200); do
      latency=$(pactl list sinks | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p')
      [ -n "$latency" ] && [ "$latency" -lt 100000 ] && break
      sleep 0.05
    done
    [ -n "$latency" ] && [ "$latency" -lt 100000 ]
    pactl info | grep -q '^Default Source: radio.monitor'
    ;;
  stop)
    stop_server
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
