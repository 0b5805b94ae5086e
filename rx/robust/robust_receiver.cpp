// Robust receiver; see robust_receiver.h. Placeholder that receives nothing until the stages land.
#include "rx/robust/robust_receiver.h"

namespace nimbrel::robust {

struct State {
    Options options;
    Status status;
};

Receiver::Receiver(Options options) : state_(std::make_unique<State>()) {
    state_->options = options;
}
Receiver::~Receiver() = default;

void Receiver::Process(const std::uint8_t*, std::size_t) {}
void Receiver::Finish() {}
void Receiver::Reset() {
    state_->status = Status{};
}
void Receiver::SetOptions(const Options& options) {
    state_->options = options;
}
Status Receiver::status() const {
    return state_->status;
}
const Options& Receiver::options() const {
    return state_->options;
}

}  // namespace nimbrel::robust
