/*
 * Runs a backend's loop on its own handler thread and turns the end of that loop into a result for
 * the shared queue. Stopping the queue makes a blocking takeTask return null, which lets the loop
 * end and the thread be joined. An exception from the loop interrupts the queue instead.
 */
#include "engine/encoder.h"

#include "engine/callback_scope.h"

namespace velzo::j2k::enc::common {

Encoder::Encoder(const EncoderEnvironment& environment)
    : queue_(environment.queue),
      allocator_(environment.allocator),
      logger_(environment.context),
      handler_([this] { handlerMain(); }) {
  queue_.attach(*this);
}

Encoder::~Encoder() { queue_.detach(*this); }

void Encoder::start() {
  if (handler_.started()) {
    fail(ErrorCode::InvalidState, "Cannot start encoder because it is already started.");
  }
  handler_.start();
}

void Encoder::stop() {
  // Must precede the join: a handler blocked in takeTask would otherwise never return.
  queue_.stop();
  if (handler_.started()) handler_.join();
}

void Encoder::setCapacity(uint32_t capacity) { queue_.setCapacity(*this, capacity); }

void Encoder::handlerMain() noexcept {
  const CallbackScope scope(*this);
  ++queue_.runningHandlers_;
  logger_.debug("Started encoder image handler thread.");
  runGuarded();
  // Before this handler is counted out, so that the last one finds the reclaimed tasks' images
  // when it fails what is left.
  if (!tasksOutliveRun()) queue_.reclaimTasks(*this);

  // While another handler runs, it can still take the images; only the last one out fails them.
  if (--queue_.runningHandlers_ == 0) {
    const ErrorText message("Image cannot be encoded because the encoder unexpectedly stopped",
                            failure_ ? ": " : ".", failure_ ? failure_->message() : "");
    queue_.failAllImages(message.text());
  }
  logger_.debug("Exited encoder image handler thread.");
}

void Encoder::runGuarded() noexcept {
  try {
    run();
  } catch (const Exception& error) {
    logger_.error("Error in encoder image handler thread: ", error.message());
    failure_.emplace(error);
    queue_.interrupt(error.message());
  } catch (...) {
    logger_.error("Unknown error in encoder image handler thread.");
    // `failure_` stays empty here, so the message for the images ends without a cause.
    queue_.interrupt("Unknown error");
  }
}

}  // namespace velzo::j2k::enc::common
