// SPDX-License-Identifier: GPL-3.0-or-later
// The walks with the seven-lane steps: encrypting with more than 64 tables (see lane_walks_near.cpp
// for why the walks are split).
#include "cipher/lane_walker.h"

namespace torvek {

template uint32_t RunWalk<NarrowStep>(const PassContext&, uint32_t, Walk);
template uint32_t RunWalk<WideStep>(const PassContext&, uint32_t, Walk);
template uint32_t RunWalk<EncryptDirectStep>(const PassContext&, uint32_t, Walk);

template void RunSlices<NarrowStep>(const PassContext&, std::span<LaneSlice>, Walk);
template void RunSlices<WideStep>(const PassContext&, std::span<LaneSlice>, Walk);
template void RunSlices<EncryptDirectStep>(const PassContext&, std::span<LaneSlice>, Walk);

}  // namespace torvek
