// Stand-in until the engine's file layer lands: the window never reaches it
// while the stand-in controller runs nothing.
#include "engine/file_layer.h"

namespace gleaner {
std::unique_ptr<FileLayer> MakePosixFileLayer() { return nullptr; }
}  // namespace gleaner
