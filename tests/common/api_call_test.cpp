/*
 * Exercises the layer between the C interface and the C++ code: how errors are worded, stored per
 * thread, logged and turned into return codes, and how arguments and handles are checked. Failures
 * start as exceptions; apiCall and apiQuery catch them, keep the text for getLastErrorMessage and
 * return a plain value. The checks throw InvalidArgument and are tested directly, without such a
 * call around them.
 */
#include "common/api_call.h"

#include <cmath>
#include <functional>
#include <thread>

#include "common/handle.h"
#include "tests/support/errors.h"
#include "tests/support/log_capture.h"

namespace velzo::common {
namespace {

using testing::ElementsAre;

template <uint64_t Kind>
struct Box;

struct Content {
  explicit Content(void*) {}
};

template <uint64_t Kind>
struct Box : Handle<Box<Kind>, Content, Kind> {
  static constexpr const char* kTypeName = "struct box";
};

TEST(Error, CutsItsTextInTheMiddleOfAPiece) {
  const Error error(ErrorCode::Cuda, std::string(3069, 'x'), 12345, "lost");
  // The text ends after 3069 + 2 = 3071 characters, in the middle of the number, and the piece
  // after it is dropped.
  EXPECT_EQ(error.what(), std::string(3069, 'x') + "12");
  EXPECT_EQ(Error(error).code(), ErrorCode::Cuda);
}

TEST(BufferStream, PrintsValues) {
  const StaticBufferStream<128> text(uint8_t{7}, ' ', INT64_MIN, ' ', true, ' ', 23.976024f, ' ',
                                     1e10, ' ', reinterpret_cast<void*>(0xAB));
  // A uint8_t prints as a number, not as a character, and INT64_MIN has no positive counterpart to
  // negate. Floats keep six significant digits, and pointers have 16 hexadecimal digits.
  EXPECT_EQ(text.view(), "7 -9223372036854775808 1 23.976 1e+10 00000000000000AB");
}

TEST(ApiCall, KeepsEachThreadsLastError) {
  EXPECT_EQ(apiCall("f", {}, [] { fail(ErrorCode::Unsupported, "first"); }), 1003);
  // Success returns 0 but does not clear the stored error, which the last line of this test still
  // finds.
  EXPECT_EQ(apiCall("f", {}, [] {}), 0);
  std::thread([] {
    EXPECT_EQ(getLastErrorMessage(), nullptr);
    // A query returns a value instead of a code, so a failure shows as 0 and in the message only.
    // Even a thrown int must not get past the C interface.
    EXPECT_EQ(apiQuery("f", {}, []() -> int { throw 1; }), 0);
    EXPECT_STREQ(getLastErrorMessage(), "Unknown exception was thrown.");
  }).join();
  EXPECT_STREQ(getLastErrorMessage(), "first");
}

TEST(ApiCall, LogsCallsAndErrors) {
  test::LogCapture log(VELZO_J2K_ENC_LOG_DEBUG);
  const char* text = nullptr;
  apiCall("f", {text, -1, UINT64_MAX, 0.5f}, [] { fail(ErrorCode::System, "why"); });
  // The null text prints as a pointer and is never read as a string. The call is logged before its
  // body runs, so it precedes the error.
  EXPECT_THAT(log.takeMessages(),
              ElementsAre("API called: f(0000000000000000, -1, 18446744073709551615, 0.5)",
                          "API error: f: why"));
}

TEST(ApiCall, ChecksNameTheArgument) {
  struct {
    int count = -1;
    int zero = 0;
    float rate = NAN;
    void* data = nullptr;
  } records[1], *info = records;
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { CHECK_NOT_NULL(info->data); },
       "Parameter 'data' has value NULL but not-NULL value was expected."},
      {[&] { CHECK_RANGE(records[0].count, 0, UINT32_MAX); },
       "Parameter 'count' has value -1 but value in range (0, 4294967295) was expected."},
      {[&] { CHECK_FLAG(info->count); },
       "Parameter 'count' has value -1 but value 0 (false) or 1 (true) was expected."},
      {[&] { CHECK_NON_NEGATIVE(info->rate); },
       "Parameter 'rate' has value nan but zero or value greater than zero was expected."},
      {[&] { CHECK_NON_ZERO(info->zero); },
       "Parameter 'zero' has value 0 but non-zero value was expected."},
  };
  for (const auto& [check, message] : cases) {
    EXPECT_THAT(check, test::failsWith(ErrorCode::InvalidArgument, message));
  }
}

TEST(Handle, CarriesItsKindInItsOutermostWordsWhileItLives) {
  using Config = Box<handleKind("velzoecf")>;
  // Whole words give the box its alignment and let the test look at its first and last ones.
  uint64_t words[sizeof(Config) / 8];
  auto* box = new (words) Config();
  for (const volatile uint64_t* word : {words, std::end(words) - 1}) {
    // Each mark is the kind XORed with the word's own address, so the same bytes copied elsewhere
    // would not match. The constant is "velzoecf" in ASCII, first letter highest.
    EXPECT_EQ(*word ^ reinterpret_cast<uintptr_t>(word), 0x76656C7A6F656366);
  }
  EXPECT_EQ(&CHECK_HANDLE(box), &box->object());

  const auto refused = test::failsWith(ErrorCode::InvalidArgument,
                                       testing::EndsWith("doesn't point to a valid 'struct box'."));
  auto* other = reinterpret_cast<Box<handleKind("velzoeim")>*>(box);
  EXPECT_THAT([&] { CHECK_HANDLE(other); }, refused);
  // Ends the object but not its storage, so the check can still read the words and must find the
  // marks gone.
  box->~Config();
  EXPECT_THAT([&] { CHECK_HANDLE(box); }, refused);
}

}  // namespace
}  // namespace velzo::common
