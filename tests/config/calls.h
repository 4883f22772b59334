// Tables of calls of the C interface, each with the code and the message that it must give.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "velzo_j2k_enc.h"

namespace velzo::test {

// Takes the call's message before the table's next call can replace it.
class Call {
 public:
  Call(int result, int code = 0, const std::string& message = "", int line = __builtin_LINE())
      : actual_(result, result == 0 ? "" : velzo_j2k_enc_get_last_error()),
        expected_(code, message),
        line_(line) {}

  void check() const { EXPECT_EQ(actual_, expected_) << "from the call in line " << line_; }

 private:
  std::pair<int, std::string> actual_;
  std::pair<int, std::string> expected_;
  int line_;
};

inline void expectCalls(std::initializer_list<Call> calls) {
  for (const Call& call : calls) call.check();
}

// As the library prints a pointer.
inline std::string address(const void* pointer) {
  char text[17];
  std::snprintf(text, sizeof text, "%016zX", reinterpret_cast<size_t>(pointer));
  return text;
}

}  // namespace velzo::test

// Keeps the tables narrow: CFG(set_mct, 1) calls velzo_j2k_enc_cfg_set_mct(cfg, 1).
#define CFG(function, ...) velzo_j2k_enc_cfg_##function(cfg, __VA_ARGS__)
#define VALIDATE() velzo_j2k_enc_cfg_validate(cfg)
