// The library's namespaces. Each room sees the rooms below it without qualification.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velzo::common {
namespace thread {}
namespace work_queue {}
using namespace thread;
using namespace work_queue;
}  // namespace velzo::common

namespace velzo::j2k {
namespace common {}
using namespace velzo::common;
using namespace j2k::common;
}  // namespace velzo::j2k

namespace velzo::j2k::enc {
namespace common {}
using namespace enc::common;
}  // namespace velzo::j2k::enc
