/*
 * Creates a new picture file and lets the caller's drawing function paint it, as SVG or PNG by the
 * name's ending. The format is settled before anything is created; then the file is opened
 * exclusively, painted, flushed and closed. When opening or writing through Qt fails, the new file
 * is removed before Error is thrown.
 */
#include "plot/PictureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "common/Error.h"

namespace tallyfold::plot {

std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& path) {
  const QString ending = QString::fromStdString(path.extension().string()).toLower();
  if (ending == QLatin1String(".svg")) return PictureFormat::Svg;
  if (ending == QLatin1String(".png")) return PictureFormat::Png;
  return std::nullopt;
}

void SavePicture(const std::filesystem::path& path, const QSize& size, int dotsPerInch, const QString& title,
                 const QString& description, const std::function<void(QPainter& painter, const QRectF& frame)>& draw) {
  const std::optional<PictureFormat> format = PictureFormatOf(path);
  const std::string context = "Cannot write the picture file " + path.string();
  if (!format) throw Error(context, "its name must end in .svg or .png");
  // Never through a link, never over a file that is there.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) throw Error(context, std::strerror(errno));
  QFile file;
  // AutoCloseHandle gives the descriptor to `file`, whose close() then closes it; after a failed
  // open it is closed by hand.
  if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw Error(context, file.errorString().toStdString());
  }
  const QRectF frame(QPointF(0, 0), QSizeF(size));
  bool written = false;
  if (*format == PictureFormat::Svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(dotsPerInch);
    generator.setTitle(title);
    generator.setDescription(description);
    QPainter painter;
    if (painter.begin(&generator)) {
      painter.fillRect(frame, Qt::white);
      draw(painter, frame);
      // The drawing is complete only once the painter has ended, so the result of end() counts as
      // the result of writing.
      written = painter.end();
    }
  } else {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is saved.
      QPainter painter(&image);
      draw(painter, frame);
    }
    // An inch is 0.0254 m: 300 dots per inch give 11811 per metre.
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    written = image.save(&file, "PNG");
  }
  written = written && file.error() == QFileDevice::NoError && file.flush();
  // Taken before close(), which can clear the error and its text.
  const QString reason = file.errorString();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw Error(context, reason.toStdString());
  }
}

}  // namespace tallyfold::plot
