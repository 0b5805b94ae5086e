// SPDX-License-Identifier: GPL-3.0-or-later
// Rig control on Hamlib; see rig_control.h.
#include "platform/rig_control.h"

#include <hamlib/rig.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>

namespace nimbrel {
namespace {

// Hamlib's error text comes after its saved debug trace; the last line is the error itself.
std::string LastLine(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    const std::size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// Hamlib switches LC_NUMERIC to "C" around its work and back by the pointer an earlier
// setlocale returned, which the switch has freed unless the locale was "C" already (a program
// that sets its locale from the environment, as Qt does, then reads freed memory). Calling it
// with LC_NUMERIC already "C", and putting our own copy of the locale back afterwards, avoids
// that. Hamlib is called by one thread at a time: the one that owns the PTT port, and the
// station settings' thread for the list of models; a lock keeps the two apart (and their
// locale switches, which are process-wide).
std::mutex hamlibCalls;

class NumericLocaleC {
  public:
    NumericLocaleC() : lock_(hamlibCalls) {
        const char* current = setlocale(LC_NUMERIC, nullptr);
        saved_ = current != nullptr ? current : "C";
        setlocale(LC_NUMERIC, "C");
    }
    ~NumericLocaleC() { setlocale(LC_NUMERIC, saved_.c_str()); }
    NumericLocaleC(const NumericLocaleC&) = delete;
    NumericLocaleC& operator=(const NumericLocaleC&) = delete;

  private:
    std::lock_guard<std::mutex> lock_;
    std::string saved_;
};

void QuietHamlib() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

class HamlibRigPtt final : public RigPtt {
  public:
    ~HamlibRigPtt() override {
        if (rig_ == nullptr)
            return;
        NumericLocaleC c;
        if (open_) {
            // A lost daemon is not waited for once more by the closing handshake.
            if (lost_)
                rig_set_conf(rig_, rig_token_lookup(rig_, "timeout"), "1");
            rig_close(rig_);
        }
        rig_cleanup(rig_);
    }

    // rigctld at host:port (Hamlib's network model), or the radio of a Hamlib model on its
    // control port at baud (0: the model's default speed).
    bool Open(int model, const std::string& path, int baud, std::string& error) {
        QuietHamlib();
        NumericLocaleC c;
        const bool daemon = model == RIG_MODEL_NETRIGCTL;
        rig_ = rig_init(model);
        if (rig_ == nullptr) {
            error = daemon ? "Hamlib has no network rig model"
                           : "Hamlib has no rig model " + std::to_string(model) +
                                 " ('rigctl -l' lists them)";
            return false;
        }
        path_ = path;
        name_ = daemon ? "rigctld at " + path
                       : std::string(rig_->caps->mfg_name) + " " + rig_->caps->model_name +
                             " (Hamlib " + std::to_string(model) + ") on " + path;
        rig_set_conf(rig_, rig_token_lookup(rig_, "rig_pathname"), path_.c_str());
        if (baud > 0)
            rig_set_conf(rig_, rig_token_lookup(rig_, "serial_speed"),
                         std::to_string(baud).c_str());
        // Keyed over CAT: a model that names no way of keying (Hamlib's dummy) is told to use
        // its CAT command, as rigctld's -P RIG does.
        if (!daemon && rig_->state.pttport.type.ptt == RIG_PTT_NONE)
            rig_set_conf(rig_, rig_token_lookup(rig_, "ptt_type"), "RIG");
        // One try, no waiting between tries, and a bounded wait for each answer: a missing daemon
        // is reported at once, a silent one within two command time-outs (the opening handshake
        // asks twice).
        rig_set_conf(rig_, rig_token_lookup(rig_, "retry"), "0");
        rig_set_conf(rig_, rig_token_lookup(rig_, "timeout"),
                     std::to_string(RigCommandTimeoutMs).c_str());
        const int e = rig_open(rig_);
        if (e != RIG_OK) {
            // Nothing listens there (Hamlib's "IO error"): most often the daemon was never
            // started, so say how to start it. One that listens but is silent times out.
            struct stat st;
            if (daemon && (e < 0 ? -e : e) == RIG_EIO)
                error =
                    "no rigctld answers at " + path_ + " (start it with: rigctld -m MODEL -r PORT)";
            else if (!daemon && rig_->state.rigport.type.rig == RIG_PORT_SERIAL &&
                     ::stat(path_.c_str(), &st) != 0)
                error = name_ + ": " + std::strerror(errno);
            else
                error = name_ + ": " + LastLine(rigerror(e));
            return false;
        }
        open_ = true;
        // Check asks the daemon itself, not Hamlib's cache.
        rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
        return true;
    }

    bool SetPtt(bool on) override {
        if (lost_)
            return false;
        NumericLocaleC c;
        return Answered(rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF));
    }

    bool Check() override {
        if (lost_)
            return false;
        NumericLocaleC c;
        ptt_t ptt = RIG_PTT_OFF;
        return Answered(rig_get_ptt(rig_, RIG_VFO_CURR, &ptt));
    }

    bool ReadPtt(bool& on) override {
        if (lost_)
            return false;
        NumericLocaleC c;
        ptt_t ptt = RIG_PTT_OFF;
        if (!Answered(rig_get_ptt(rig_, RIG_VFO_CURR, &ptt)))
            return false;
        on = ptt != RIG_PTT_OFF;
        return true;
    }

    std::string Error() const override { return error_; }

  private:
    // A command's result; a failure marks the daemon lost, and a lost daemon is not asked again.
    bool Answered(int e) {
        if (e == RIG_OK)
            return true;
        lost_ = true;
        error_ = name_ + ": " + LastLine(rigerror(e));
        return false;
    }

    RIG* rig_ = nullptr;
    bool open_ = false;
    bool lost_ = false;
    std::string path_;
    std::string name_;  // for the error texts
    std::string error_;
};

}  // namespace

std::unique_ptr<RigPtt> OpenRigctld(const std::string& host, int port, std::string& error) {
    auto rig = std::make_unique<HamlibRigPtt>();
    if (!rig->Open(RIG_MODEL_NETRIGCTL, host + ":" + std::to_string(port), 0, error))
        return nullptr;
    return rig;
}

std::unique_ptr<RigPtt> OpenHamlibRig(int model, const std::string& port, int baud,
                                      std::string& error) {
    auto rig = std::make_unique<HamlibRigPtt>();
    if (!rig->Open(model, port, baud, error))
        return nullptr;
    return rig;
}

bool HamlibBuiltIn() {
    return true;
}

std::vector<RigModel> ListRigModels() {
    QuietHamlib();
    NumericLocaleC c;
    // Loaded once: the list does not change while the program runs.
    static std::vector<RigModel> models;
    if (!models.empty())
        return models;
    rig_load_all_backends();
    rig_list_foreach(
        [](const rig_caps* caps, void* data) {
            auto& list = *static_cast<std::vector<RigModel>*>(data);
            // The network models reach a daemon, not a radio: rigctld has its own entry.
            if (caps->rig_model != RIG_MODEL_NETRIGCTL)
                list.push_back(
                    {static_cast<int>(caps->rig_model), caps->mfg_name, caps->model_name});
            return 1;  // go on
        },
        &models);
    std::sort(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) {
        return std::tie(a.maker, a.model, a.number) < std::tie(b.maker, b.model, b.number);
    });
    return models;
}

}  // namespace nimbrel
