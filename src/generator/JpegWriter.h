#pragma once

#include <QString>

class QImage;

namespace JpegWriter {

// Writes the image as a baseline JPEG without chroma subsampling (4:4:4), so
// the small logo keeps its colours. Replaces any file at the path.
bool saveJpeg(const QImage &image, const QString &path, int quality = 100);

} // namespace JpegWriter
