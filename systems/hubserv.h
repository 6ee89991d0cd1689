// hubserv.h - the systems server gauge "Aircraft Subsystems: TR-77": the data
// its module and its artwork share.  The gauge has no visible face; its
// pictures are 1 by 1 pixel.
#pragma once

#include <cstdint>

namespace hubserv {

constexpr int32_t kRootImage         = 0x1000;   // 1 x 1
constexpr int32_t kSamplerImage      = 0x1100;   // 1 x 1, first picture of the icon
constexpr int32_t kSamplerImageOther = 0x1103;   // 1 x 1, its second picture (image + 3)

}  // namespace hubserv
