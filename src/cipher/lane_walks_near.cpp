// SPDX-License-Identifier: GPL-3.0-or-later
// The walks with the five-lane steps (up to 64 tables both ways, and decrypting more) and the
// vector spans. The walks are split over two files only so that they compile side by side, each in
// under half the time that all of them took in one (about 2 against 4.8 s).
#include "cipher/lane_walker.h"

namespace torvek {

template uint32_t RunWalk<NearStep>(const PassContext&, uint32_t, Walk);
template uint32_t RunWalk<DecryptDirectStep>(const PassContext&, uint32_t, Walk);
template uint32_t RunWalk<VectorDecryptSpan>(const PassContext&, uint32_t, Walk);
template uint32_t RunWalk<GatherDecryptSpan>(const PassContext&, uint32_t, Walk);

template void RunSlices<NearStep>(const PassContext&, std::span<LaneSlice>, Walk);

}  // namespace torvek
