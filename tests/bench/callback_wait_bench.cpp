// Measures a stream whose delivery callbacks wait for room: once through the library's wait, once
// on a condition variable of the caller's own, and once without waiting, all in one run.
//
//   callback_wait_bench [--images N] [--queued N] [--side N] [--threads N] [--encoder-limit N]
//                       [--waiters N] [--rounds N]
//
// The variants take turns for each round, each on a fresh context. It prints the images a second of
// each, the best of the rounds, and the ratio of the first two. It fails on any error of the
// library, on a failed image, and unless every image arrives exactly once. It refuses, with exit
// status 2, arguments with which the caller's own wait could hang.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <velzo_j2k_enc.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int images = 3000;  // Queued in all.
  int queued = 500;   // Queued and not yet destroyed, at most.
  int side = 64;
  int threads = 32;
  int encoderLimit = 4;
  int waiters = 16;  // Callbacks that wait at once, at most.
  int rounds = 3;
};

enum class Variant { Library, Caller, Plain };
constexpr Variant kVariants[] = {Variant::Library, Variant::Caller, Variant::Plain};
constexpr const char* kVariantNames[] = {"library", "caller", "plain"};

// A safety net for a notification that comes between the caller's test and its wait.
constexpr auto kCallerWaitTimeout = std::chrono::milliseconds(1);
// So long without an image destroyed is a hang, not a slow stream.
constexpr auto kStallTimeout = std::chrono::seconds(60);

[[noreturn]] void die(const std::string& reason) {
  std::fprintf(stderr, "callback_wait_bench: %s\n", reason.c_str());
  std::_Exit(EXIT_FAILURE);  // Other threads may still be inside the library.
}

void check(int result, const char* call) {
  if (result != VELZO_J2K_ENC_SUCCESS) {
    const char* message = velzo_j2k_enc_get_last_error();
    die(std::string(call) + " failed with " + std::to_string(result) + ": " +
        (message ? message : "no message"));
  }
}

Options parseOptions(int argc, char** argv) {
  Options options;
  struct Flag {
    const char* name;
    int* value;
    int least;
  };
  const Flag flags[] = {{"--images", &options.images, 1},
                        {"--queued", &options.queued, 1},
                        {"--side", &options.side, 1},
                        {"--threads", &options.threads, 1},
                        {"--encoder-limit", &options.encoderLimit, 1},
                        {"--waiters", &options.waiters, 0},
                        {"--rounds", &options.rounds, 1}};
  for (int i = 1; i < argc; i += 2) {
    const Flag* flag = std::find_if(std::begin(flags), std::end(flags), [&](const Flag& f) {
      return std::strcmp(f.name, argv[i]) == 0;
    });
    char* end = nullptr;
    const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
    if (flag == std::end(flags) || !end || *end || value < flag->least || value > 1 << 30) {
      die(std::string("usage: callback_wait_bench [--images N] [--queued N] [--side N] ") +
          "[--threads N] [--encoder-limit N] [--waiters N] [--rounds N]");
    }
    *flag->value = static_cast<int>(value);
  }
  return options;
}

// The caller's own wait is never refused, so it hangs once every thread of the encoder waits in a
// callback while the images left keep the context saturated: then nothing finishes an image. The
// encoder's handler still starts images up to the encoder's limit, and those no longer count as
// waiting; the context stays loosely saturated while at least 4 images wait, and at least as many
// as that limit. With fewer waiters than threads one thread always goes on encoding.
bool ownWaitCanHang(const Options& options) {
  const int waitingWhileAllWait =
      std::min(options.queued, options.images) - options.threads - options.encoderLimit;
  return options.waiters >= options.threads &&
         waitingWhileAllWait >= std::max(4, options.encoderLimit);
}

// A gradient with some grain, the same for every image.
std::vector<uint8_t> drawSamples(int side) {
  std::vector<uint8_t> samples(size_t(side) * side);
  uint32_t noise = 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      noise = noise * 1664525 + 1013904223;
      samples[size_t(y) * side + x] =
          static_cast<uint8_t>((x + y) * 240 / (2 * side) + (noise >> 28));
    }
  }
  return samples;
}

// One variant's stream on one context. The callback finds it through `current`, as only one
// stream runs at a time.
class Stream {
 public:
  Stream(const Options& options, Variant variant, const std::vector<uint8_t>& samples)
      : options_(options), variant_(variant), samples_(samples), arrived_(options.images) {}

  // Images a second, from the first image queued to the last destroyed.
  double run();

  uint64_t waits() const { return waits_; }
  uint64_t refusals() const { return refusals_; }
  const std::string& firstRefusal() const { return firstRefusal_; }

  static Stream* current;
  static int deliver(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status);

 private:
  void createContext();
  void queueImage(int index);
  void takeImages();
  void destroyContext();

  bool claimWaiterSlot();
  void waitThroughLibrary();
  void waitOnOwnCondition();
  void notifyRoomChanged();
  // Errors inside callbacks are kept for the end of the run: a callback has to return.
  void recordCallbackError(const std::string& reason);

  const Options& options_;
  const Variant variant_;
  const std::vector<uint8_t>& samples_;
  velzo_j2k_enc_ctx* context_ = nullptr;
  velzo_j2k_enc_cfg* config_ = nullptr;

  // Written only by the thread that takes the images, read after it is joined.
  std::vector<uint8_t> arrived_;
  size_t codestreamSize_ = 0;

  std::atomic<int> delivered_{0};
  std::atomic<int> waiting_{0};
  std::atomic<uint64_t> waits_{0};
  std::atomic<uint64_t> refusals_{0};

  // Guards destroyed_, which the main thread waits on to top up the queue.
  std::mutex destroyedMutex_;
  std::condition_variable destroyedChanged_;
  int destroyed_ = 0;

  // The caller's own condition: roomGeneration_ counts finished and destroyed images.
  std::mutex roomMutex_;
  std::condition_variable roomChanged_;
  uint64_t roomGeneration_ = 0;

  // Guards the messages, which the first refusal and the first other error write.
  std::mutex errorMutex_;
  std::string firstRefusal_;
  std::string firstError_;
};

Stream* Stream::current = nullptr;

void Stream::createContext() {
  velzo_j2k_enc_ctx_cfg* contextConfig;
  check(velzo_j2k_enc_ctx_cfg_create(&contextConfig), "velzo_j2k_enc_ctx_cfg_create");
  check(velzo_j2k_enc_ctx_cfg_add_cpu(contextConfig, options_.threads, 0,
                                      static_cast<uint32_t>(options_.encoderLimit)),
        "velzo_j2k_enc_ctx_cfg_add_cpu");
  check(velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(contextConfig, deliver, 0),
        "velzo_j2k_enc_ctx_cfg_set_encoded_img_callback");
  check(velzo_j2k_enc_ctx_create(contextConfig, &context_), "velzo_j2k_enc_ctx_create");
  check(velzo_j2k_enc_ctx_cfg_destroy(contextConfig), "velzo_j2k_enc_ctx_cfg_destroy");

  check(velzo_j2k_enc_cfg_create(context_, &config_), "velzo_j2k_enc_cfg_create");
  check(velzo_j2k_enc_cfg_set_size(config_, options_.side, options_.side),
        "velzo_j2k_enc_cfg_set_size");
  check(velzo_j2k_enc_cfg_set_samples_format_type(config_, VELZO_J2K_ENC_U8),
        "velzo_j2k_enc_cfg_set_samples_format_type");
  check(velzo_j2k_enc_cfg_set_lossless(config_, 1), "velzo_j2k_enc_cfg_set_lossless");
}

// The image's custom data holds its index, by which its arrival is recorded.
void Stream::queueImage(int index) {
  velzo_j2k_enc_img* image;
  void* customData;
  check(velzo_j2k_enc_img_create(context_, &image), "velzo_j2k_enc_img_create");
  check(velzo_j2k_enc_img_allocate_custom_data(image, sizeof index, &customData),
        "velzo_j2k_enc_img_allocate_custom_data");
  std::memcpy(customData, &index, sizeof index);
  check(velzo_j2k_enc_img_set_samples(image, samples_.data(), samples_.size(), nullptr),
        "velzo_j2k_enc_img_set_samples");
  check(velzo_j2k_enc_img_encode(image, config_), "velzo_j2k_enc_img_encode");
}

int Stream::deliver(velzo_j2k_enc_ctx*, velzo_j2k_enc_img*, int status) {
  Stream& stream = *current;
  ++stream.delivered_;
  if (status != VELZO_J2K_ENC_IMG_STATUS_DONE) {
    stream.recordCallbackError("an image was delivered with status " + std::to_string(status));
  }
  if (stream.variant_ == Variant::Caller) stream.notifyRoomChanged();
  if (stream.variant_ != Variant::Plain && stream.claimWaiterSlot()) {
    ++stream.waits_;
    if (stream.variant_ == Variant::Library) {
      stream.waitThroughLibrary();
    } else {
      stream.waitOnOwnCondition();
    }
    --stream.waiting_;
  }
  return 1;
}

bool Stream::claimWaiterSlot() {
  int waiting = waiting_.load();
  while (waiting < options_.waiters) {
    if (waiting_.compare_exchange_weak(waiting, waiting + 1)) return true;
  }
  return false;
}

// While fewer callbacks wait than the encoder has threads, the others can always end this wait, so
// a refusal is the library's mistake: it is counted, and then fails the run at the end.
void Stream::waitThroughLibrary() {
  const int result = velzo_j2k_enc_ctx_is_saturated(
      context_, VELZO_J2K_ENC_SATURATION_LOOSE | VELZO_J2K_ENC_SATURATION_WAIT, nullptr);
  if (result == VELZO_J2K_ENC_ERROR_INVALID_STATE) {
    if (refusals_++ == 0) {
      const char* message = velzo_j2k_enc_get_last_error();
      std::lock_guard lock(errorMutex_);
      firstRefusal_ = message ? message : "no message";
    }
  } else if (result != VELZO_J2K_ENC_SUCCESS) {
    recordCallbackError("the wait for room failed with " + std::to_string(result));
  }
}

// Taking the generation before the test means that an image finished after it ends the wait.
void Stream::waitOnOwnCondition() {
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard lock(roomMutex_);
      generation = roomGeneration_;
    }
    int saturated;
    const int result =
        velzo_j2k_enc_ctx_is_saturated(context_, VELZO_J2K_ENC_SATURATION_LOOSE, &saturated);
    if (result != VELZO_J2K_ENC_SUCCESS) {
      recordCallbackError("the test for room failed with " + std::to_string(result));
      return;
    }
    if (!saturated) return;
    std::unique_lock lock(roomMutex_);
    roomChanged_.wait_for(lock, kCallerWaitTimeout, [&] { return roomGeneration_ != generation; });
  }
}

void Stream::notifyRoomChanged() {
  {
    std::lock_guard lock(roomMutex_);
    ++roomGeneration_;
  }
  roomChanged_.notify_all();
}

void Stream::recordCallbackError(const std::string& reason) {
  std::lock_guard lock(errorMutex_);
  if (firstError_.empty()) firstError_ = reason;
}

// Takes what the callbacks pass on, checks it and destroys it.
void Stream::takeImages() {
  for (int taken = 0; taken < options_.images; ++taken) {
    velzo_j2k_enc_img* image;
    int status = VELZO_J2K_ENC_IMG_STATUS_UNFINISHED;
    check(velzo_j2k_enc_ctx_get_encoded_img(context_, 1, &image, &status),
          "velzo_j2k_enc_ctx_get_encoded_img");
    if (!image) die("the context stopped before every image arrived");
    if (status != VELZO_J2K_ENC_IMG_STATUS_DONE) {
      const char* reason = nullptr;
      velzo_j2k_enc_img_get_error(image, &reason);
      die("an image failed: " + std::string(reason ? reason : "no reason given"));
    }

    void* customData;
    size_t size;
    check(velzo_j2k_enc_img_get_custom_data(image, &customData, &size),
          "velzo_j2k_enc_img_get_custom_data");
    int index;
    std::memcpy(&index, customData, sizeof index);
    if (index < 0 || index >= options_.images || arrived_[index]++) {
      die("image " + std::to_string(index) + " arrived twice");
    }

    // The same samples make the same codestream.
    check(velzo_j2k_enc_img_get_cstream(image, nullptr, &size), "velzo_j2k_enc_img_get_cstream");
    if (size == 0 || (codestreamSize_ && size != codestreamSize_)) {
      die("image " + std::to_string(index) + " has a codestream of " + std::to_string(size) +
          " bytes, not " + std::to_string(codestreamSize_));
    }
    codestreamSize_ = size;

    check(velzo_j2k_enc_img_destroy(image), "velzo_j2k_enc_img_destroy");
    {
      std::lock_guard lock(destroyedMutex_);
      ++destroyed_;
    }
    destroyedChanged_.notify_one();
    if (variant_ == Variant::Caller) notifyRoomChanged();
  }
}

void Stream::destroyContext() {
  check(velzo_j2k_enc_ctx_stop(context_), "velzo_j2k_enc_ctx_stop");
  velzo_j2k_enc_img* extra;
  check(velzo_j2k_enc_ctx_get_encoded_img(context_, 0, &extra, nullptr),
        "velzo_j2k_enc_ctx_get_encoded_img");
  if (extra) die("an image arrived after the last one");
  check(velzo_j2k_enc_cfg_destroy(config_), "velzo_j2k_enc_cfg_destroy");
  check(velzo_j2k_enc_ctx_destroy(context_), "velzo_j2k_enc_ctx_destroy");
}

double Stream::run() {
  current = this;
  createContext();
  std::thread taker([this] { takeImages(); });

  // Every wait has a deadline, so that a wait that never returns shows as a failure.
  auto waitForDestroyed = [&](int least) {
    std::unique_lock lock(destroyedMutex_);
    while (destroyed_ < least) {
      const int before = destroyed_;
      if (!destroyedChanged_.wait_for(lock, kStallTimeout, [&] { return destroyed_ != before; })) {
        die(std::string(kVariantNames[int(variant_)]) + ": no image destroyed for " +
            std::to_string(kStallTimeout.count()) + " s, with " + std::to_string(destroyed_) +
            " destroyed, " + std::to_string(delivered_) + " delivered and " +
            std::to_string(waiting_) + " callbacks waiting");
      }
    }
  };

  const auto start = Clock::now();
  for (int index = 0; index < options_.images; ++index) {
    waitForDestroyed(index - options_.queued + 1);
    queueImage(index);
  }
  waitForDestroyed(options_.images);
  const std::chrono::duration<double> elapsed = Clock::now() - start;

  taker.join();
  destroyContext();
  current = nullptr;

  if (!firstError_.empty()) die(firstError_);
  if (delivered_ != options_.images) {
    die(std::to_string(delivered_) + " deliveries for " + std::to_string(options_.images) +
        " images");
  }
  return options_.images / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (ownWaitCanHang(options)) {
    std::fprintf(stderr,
                 "callback_wait_bench: with %d waiters for %d threads the caller's own wait can "
                 "park every thread while the queued images keep the context saturated, and hang; "
                 "give fewer waiters than threads, or fewer queued images\n",
                 options.waiters, options.threads);
    return 2;
  }
  const std::vector<uint8_t> samples = drawSamples(options.side);
  std::printf("%d images of %d x %d, %d queued, %d threads, encoder limit %d, %d waiters\n",
              options.images, options.side, options.side, options.queued, options.threads,
              options.encoderLimit, options.waiters);
  std::fflush(stdout);

  double best[std::size(kVariants)] = {};
  uint64_t waits[std::size(kVariants)] = {};
  uint64_t refusals = 0;
  std::string firstRefusal;
  for (int round = 0; round < options.rounds; ++round) {
    for (Variant variant : kVariants) {
      Stream stream(options, variant, samples);
      const double rate = stream.run();
      best[int(variant)] = std::max(best[int(variant)], rate);
      waits[int(variant)] += stream.waits();
      refusals += stream.refusals();
      if (firstRefusal.empty()) firstRefusal = stream.firstRefusal();
    }
  }

  std::printf("library %.0f images/s, caller %.0f images/s, plain %.0f images/s (best of %d)\n",
              best[int(Variant::Library)], best[int(Variant::Caller)], best[int(Variant::Plain)],
              options.rounds);
  std::printf("ratio library/caller %.2f\n",
              best[int(Variant::Library)] / best[int(Variant::Caller)]);
  std::printf("callbacks that waited: library %llu, %llu of them refused; caller %llu\n",
              static_cast<unsigned long long>(waits[int(Variant::Library)]),
              static_cast<unsigned long long>(refusals),
              static_cast<unsigned long long>(waits[int(Variant::Caller)]));
  if (refusals && options.waiters < options.threads) {
    die("the library refused waits for room, first with: " + firstRefusal);
  }
  return EXIT_SUCCESS;
}
