// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the modem lines of one pseudo-terminal. Pseudo-terminals have no RTS or DTR
// (TIOCMGET, TIOCMBIS and TIOCMBIC fail with ENOTTY), so this test binary defines its own ioctl
// that answers those requests for the one terminal the test names and hands every other call to
// the C library. The unmodified QSerialPort then switches and reads back RTS and DTR. Once the
// terminal has hung up (its master closed), the requests fail with EIO, as the kernel answers
// every request on a hung-up terminal, and the lines stay as they were.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace nimbrel::testing {

// The terminal whose lines are stood in for, by device number; 0 for none.
void StandInForTerminal(dev_t device);
// The lines as they stand now (TIOCM_RTS | TIOCM_DTR bits), and a way to set them as an open
// port would have them.
int ModemLines();
void SetModemLines(int bits);
// Every switch so far, as "RTS 1", "DTR 0", in order; and forgetting them.
std::vector<std::string> LineSwitches();
void ClearLineSwitches();

}  // namespace nimbrel::testing
