// SPDX-License-Identifier: MIT
#include "app/cp1250.h"

#include "common/text_codec.h"

namespace tx::app {

QString from_cp1250(const QByteArray& bytes) {
    // The explicit size keeps any zero bytes inside the data.
    return common::decode_cp1250(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Each UTF-16 unit is encoded on its own, and only the first byte of its result is kept. Any unit
// that cannot be encoded becomes '?', so the output is exactly one byte per unit, as reserved.
QByteArray to_cp1250(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        auto one = common::encode_cp1250(QStringView(text).sliced(i, 1));
        bytes.append(one ? one->front() : '?');
    }
    return bytes;
}

}  // namespace tx::app
