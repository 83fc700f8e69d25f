/*
 * Decodes by explicit length, so the text needs no terminator.
 */
#include "util/qt/text_conv.h"

#include <QByteArray>

namespace gleaner {

QString ToWideText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace gleaner
