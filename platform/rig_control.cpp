// Rig control on Hamlib; see rig_control.h.
#include "platform/rig_control.h"

#include <hamlib/rig.h>

#include <clocale>
#include <mutex>
#include <string>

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
// that. Only the user-interface thread calls Hamlib.
class NumericLocaleC {
  public:
    NumericLocaleC() {
        const char* current = setlocale(LC_NUMERIC, nullptr);
        saved_ = current != nullptr ? current : "C";
        setlocale(LC_NUMERIC, "C");
    }
    ~NumericLocaleC() { setlocale(LC_NUMERIC, saved_.c_str()); }
    NumericLocaleC(const NumericLocaleC&) = delete;
    NumericLocaleC& operator=(const NumericLocaleC&) = delete;

  private:
    std::string saved_;
};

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

    bool Open(const std::string& host, int port, std::string& error) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { rig_set_debug(RIG_DEBUG_NONE); });
        NumericLocaleC c;
        rig_ = rig_init(RIG_MODEL_NETRIGCTL);
        if (rig_ == nullptr) {
            error = "Hamlib has no network rig model";
            return false;
        }
        path_ = host + ":" + std::to_string(port);
        rig_set_conf(rig_, rig_token_lookup(rig_, "rig_pathname"), path_.c_str());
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
            if ((e < 0 ? -e : e) == RIG_EIO)
                error =
                    "no rigctld answers at " + path_ + " (start it with: rigctld -m MODEL -r PORT)";
            else
                error = "rigctld at " + path_ + ": " + LastLine(rigerror(e));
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

    std::string Error() const override { return error_; }

  private:
    // A command's result; a failure marks the daemon lost, and a lost daemon is not asked again.
    bool Answered(int e) {
        if (e == RIG_OK)
            return true;
        lost_ = true;
        error_ = "rigctld at " + path_ + ": " + LastLine(rigerror(e));
        return false;
    }

    RIG* rig_ = nullptr;
    bool open_ = false;
    bool lost_ = false;
    std::string path_;
    std::string error_;
};

}  // namespace

std::unique_ptr<RigPtt> OpenRigctld(const std::string& host, int port, std::string& error) {
    auto rig = std::make_unique<HamlibRigPtt>();
    if (!rig->Open(host, port, error))
        return nullptr;
    return rig;
}

}  // namespace nimbrel
