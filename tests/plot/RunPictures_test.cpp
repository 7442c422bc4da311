/*
 * Draws the ROC picture and the ratio histogram of one made-up run and checks the result by
 * reading it back: pixels from an image, text from an SVG, size and resolution from a saved file.
 * KnownRun supplies a record whose areas and crossing can be worked out by hand, so the tests can
 * say where a colour or a number must appear. The drawing calls return the PlotArea they used, and
 * its Map and rect turn curve coordinates into pixels. The last test covers the refusals of
 * SaveRunPictures. main sets up Qt, which has to exist before a test draws text.
 */
#include "plot/RunPictures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QXmlStreamReader>

#include "analysis/RatioSummary.h"
#include "analysis/RunRecord.h"
#include "common/Error.h"
#include "support/TestStore.h"

namespace tallyfold::plot {
namespace {

namespace fs = std::filesystem;

// Pass 0's curve (1, 1), (0.6, 0.9), (0.3, 0.7), (0.1, 0.3), (0, 0) at the
// threshold 0.5: the crossing is at x = 0.2, between (0.1, 0.3) and
// (0.3, 0.7); the partial areas are 0.68 and 0.48.
analysis::RunRecord KnownRun() {
  analysis::RunRecord record;
  record.points = 10;
  record.classes = 4;
  record.threshold = 0.5;
  record.firstCurve = {{1, 1}, {0.6, 0.9}, {0.3, 0.7}, {0.1, 0.3}, {0, 0}};
  analysis::PartialAreaResult pass;
  pass.threshold = 0.5;
  pass.crossingX = 0.2;
  // The first curve point right of the crossing; walkPoints goes on from there to (1, 1), with x
  // rising, while firstCurve is listed with x falling.
  pass.firstPoint = {0.3, 0.7};
  pass.walkPoints = {{0.6, 0.9}, {1, 1}};
  // Trapezoids from the crossing at (0.2, 0.5): 0.1 * 0.6 + 0.3 * 0.8 + 0.4 * 0.95 = 0.68 under
  // the curve, and 0.8 * (0.2 + 1) / 2 = 0.48 under the diagonal.
  pass.modelArea = 0.68;
  pass.randomArea = 0.48;
  record.firstPass = pass;
  record.ratios = {0.68 / 0.48};
  // The fractional parts of these multiples spread evenly over [0, 1) without a random generator,
  // so the 200 ratios cover 0.9 to 1.5 the same way in each run. About a sixth of them are at most
  // 1; i = 5 gives 0.9 + 0.6 * 0.09017 = 0.954.
  for (int i = 1; i <= 200; ++i) record.ratios.push_back(0.9 + 0.6 * std::fmod(i * 0.618034, 1.0));
  return record;
}

// Pass 0's curve at x, by its straight segments.
double CurveAt(double x) {
  const std::vector<analysis::Point> points = {{0, 0}, {0.1, 0.3}, {0.3, 0.7}, {0.6, 0.9}, {1, 1}};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto [x0, y0] = points[i - 1];
    const auto [x1, y1] = points[i];
    // The first segment whose right end reaches x is the one that holds it: x = 0.2 falls in the
    // second, 0.3 + 0.4 * 0.1 / 0.2 = 0.5.
    if (x <= x1) return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
  }
  return 1;
}

// The tolerance is for the three channel differences added together, not for each one; alpha is
// ignored.
bool Near(QRgb pixel, const QColor& color, int tolerance) {
  return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green()) +
             std::abs(qBlue(pixel) - color.blue()) <=
         tolerance;
}

// Whether a pixel of about `color` lies within `reach` pixels of `at`.
bool ColorNear(const QImage& image, QPointF at, const QColor& color, int reach = 2) {
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const QPoint p(qRound(at.x()) + dx, qRound(at.y()) + dy);
      // The bounds test must come first, because a pixel outside the image has no valid value. The
      // tolerance of 90 leaves room for line pixels blended with the background.
      if (image.rect().contains(p) && Near(image.pixel(p), color, 90)) return true;
    }
  }
  return false;
}

QImage Blank(QSize size, QColor color = Qt::white) {
  // A new QImage holds uninitialised pixels, so it is filled before anything is drawn or compared.
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

TEST(RunPicturesTest, TheShadedAreaLiesRightOfTheCrossingAndBelowTheCurve) {
  QImage image = Blank({800, 700});
  QPainter painter(&image);
  const PlotArea area = DrawRocPicture(painter, QRectF(0, 0, 800, 700), KnownRun());
  // The painter must let go of the image before its pixels are read.
  painter.end();

  const double xPerPixel = 1 / area.rect.width();
  const double yPerPixel = 1 / area.rect.height();
  int shaded = 0;
  int wedge = 0;  // between the crossing and the first point, under the curve
  for (int py = qCeil(area.rect.top()); py < area.rect.bottom(); ++py) {
    for (int px = qCeil(area.rect.left()); px < area.rect.right(); ++px) {
      // An exact match on purpose: pixels blended at the edges or covered by hatching and lines
      // are not counted, which is why the area bound below is a loose one.
      if (image.pixel(px, py) != kModelAreaColor.rgb()) continue;
      ++shaded;
      const double x = (px + 0.5 - area.rect.left()) * xPerPixel;
      // Rows count downwards while y grows upwards, so y is measured from the bottom edge; the 0.5
      // takes the pixel's centre. The two-pixel slack below allows for rounding at the edges.
      const double y = (area.rect.bottom() - py - 0.5) * yPerPixel;
      ASSERT_GE(x, 0.2 - 2 * xPerPixel) << "shaded left of the crossing at " << px << "," << py;
      ASSERT_LE(y, CurveAt(x) + 2 * yPerPixel) << "shaded above the curve at " << px << "," << py;
      if (x < 0.3 && y < 0.5) ++wedge;
    }
  }
  // The part between crossing and x = 1 under the curve is 0.68 of the unit
  // square; the hatching and the lines take some of it.
  EXPECT_GT(shaded, 0.4 * 0.68 * area.rect.width() * area.rect.height());
  // Shading that began at the first point, x = 0.3, instead of at the crossing, x = 0.2, could
  // still pass the area check, but would leave this strip empty.
  EXPECT_GT(wedge, 100);
}

TEST(RunPicturesTest, TheDiagonalAndTheFloorAreWhereTheyBelong) {
  QImage image = Blank({800, 700});
  QPainter painter(&image);
  const PlotArea area = DrawRocPicture(painter, QRectF(0, 0, 800, 700), KnownRun());
  painter.end();
  // Left of the crossing, where the curve and the shading are elsewhere;
  // both lines are dashed, so some samples fall into gaps.
  int diagonal = 0;
  int floor = 0;
  int samples = 0;
  // About 32 samples, all left of the crossing at 0.2. Both lines are probed at the same x: the
  // diagonal at y = x, the floor at the threshold 0.5.
  for (double x = 0.03; x < 0.19; x += 0.005, ++samples) {
    diagonal += ColorNear(image, area.Map(x, x), kDiagonalColor) ? 1 : 0;
    floor += ColorNear(image, area.Map(x, 0.5), kFloorColor) ? 1 : 0;
  }
  EXPECT_GT(diagonal, samples / 2);
  EXPECT_GT(floor, samples / 2);
  // Not where they do not belong: no floor at y = 0.4, no diagonal at y = 2x.
  for (double x = 0.03; x < 0.09; x += 0.01) {
    EXPECT_FALSE(ColorNear(image, area.Map(x, 0.4), kFloorColor)) << x;
    EXPECT_FALSE(ColorNear(image, area.Map(x, 2 * x + 0.05), kDiagonalColor)) << x;
  }
  EXPECT_TRUE(ColorNear(image, area.Map(0.2, 0.5), QColor(0, 0, 0), 1)) << "the crossing's marker";
}

// Every picture stays inside its frame, text and legend included, at the
// smallest and largest sizes they are made for; and the text is really drawn.
TEST(RunPicturesTest, NothingIsDrawnOutsideTheFrame) {
  // Magenta stands apart from the white frame, so a changed pixel in the margin shows that
  // something was drawn past the edge.
  const QColor outside(255, 0, 255);
  const int margin = 30;
  for (const QSize size : {QSize(600, 400), QSize(1600, 700), QSize(2400, 1600), QSize(600, 1600)}) {
    for (int which = 0; which < 3; ++which) {
      // Picture 2 is the pair drawn together and gets the full width; a single picture gets half
      // of it.
      const QSize frameSize = which == 2 ? size : QSize(size.width() / 2, size.height());
      QImage image = Blank(frameSize + QSize(2 * margin, 2 * margin), outside);
      QPainter painter(&image);
      const QRectF frame(margin, margin, frameSize.width(), frameSize.height());
      painter.fillRect(frame, Qt::white);
      PlotArea area;
      if (which == 0) area = DrawRocPicture(painter, frame, KnownRun(), {{{0.25, 0.5}, {0.5, 0.8}, {1, 1}}});
      if (which == 1) area = DrawRatioHistogram(painter, frame, KnownRun());
      if (which == 2) DrawRunPictures(painter, frame, KnownRun());
      painter.end();
      int strays = 0;
      int dark = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          // The pixel's centre decides which side it is on, so the frame's own edge makes no
          // doubtful pixels.
          const bool inside = frame.contains(QPointF(x + 0.5, y + 0.5));
          if (!inside && image.pixel(x, y) != outside.rgb()) ++strays;
          // Dark pixels above the axes can only come from the title and caption. Stopping two
          // pixels short of the axes keeps the plot's top border out of the count.
          if (inside && which < 2 && y < area.rect.top() - 2 && qGray(image.pixel(x, y)) < 80) ++dark;
        }
      }
      EXPECT_EQ(strays, 0) << "picture " << which << " at " << size.width() << "x" << size.height();
      if (which < 2) {
        EXPECT_GT(dark, 200) << "the title and caption of picture " << which;
        EXPECT_TRUE(frame.contains(area.rect));
        EXPECT_GT(area.rect.height(), frameSize.height() / 3.0);
      }
    }
  }
}

QStringList SvgTexts(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QStringList texts;
  // atEnd is also true after a parse error, so the check for an error after the loop is what tells
  // a broken file from a finished one.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text")) {
      // Child elements are read along with the text, since a text element may hold its words in
      // nested spans.
      texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return texts;
}

TEST(RunPicturesTest, AnSvgParsesAndHoldsTheCaptionsNumbers) {
  testing::TempDir dir;
  const analysis::RunRecord record = KnownRun();
  SaveRunPictures(dir / "run.svg", kDefaultPictureSize, record);
  // Captions may hold no-break spaces, which would defeat a search for plain ones such as in "33
  // of 200". The line breaks keep a number from being pieced together out of two text elements.
  const QString all = SvgTexts(dir / "run.svg").join(QLatin1Char('\n')).replace(QChar(0xA0), QLatin1Char(' '));
  const analysis::RatioSummary summary = analysis::Summarize(record);
  // 1.417 is 0.68 / 0.48 to four digits. The quantiles, the p-value and the count come from the
  // same summary of the record, so a changed KnownRun needs no new numbers for them.
  for (const QString& number :
       {QStringLiteral("0.68"), QStringLiteral("0.48"), QStringLiteral("1.417"), QStringLiteral("0.5"),
        QString::number(summary.lowQuantile, 'g', 4), QString::number(summary.highQuantile, 'g', 4),
        QString::number(summary.pValue, 'g', 4), QStringLiteral("%1 of 200").arg(summary.atMostOne)}) {
    EXPECT_TRUE(all.contains(number)) << number.toStdString() << " not in\n" << all.toStdString();
  }
  EXPECT_GT(summary.atMostOne, 0);
}

TEST(RunPicturesTest, APngHasTheSizeAskedFor) {
  testing::TempDir dir;
  // The upper-case ending has to be accepted as well; naming the format on reading proves that the
  // content is PNG, whatever the file is called.
  SaveRunPictures(dir / "run.PNG", QSize(900, 500), KnownRun());
  const QImage image(QString::fromStdString((dir / "run.PNG").string()), "PNG");
  EXPECT_EQ(image.size(), QSize(900, 500));
}

// The text is a share of the height: the title and caption above the axes
// take the same share of a print-sized picture as of the default one.
TEST(RunPicturesTest, TextScalesWithThePicture) {
  // No fill is needed here: the returned geometry is read, not the pixels.
  auto shareAboveAxes = [](QSizeF frame) {
    QImage image(frame.toSize(), QImage::Format_RGB32);
    QPainter painter(&image);
    const PlotArea area = DrawRocPicture(painter, QRectF(QPointF(0, 0), frame), KnownRun());
    return area.rect.top() / frame.height();
  };
  const double standard = shareAboveAxes(QSizeF(800, 700));
  EXPECT_NEAR(shareAboveAxes(QSizeF(1650, 1500)) / standard, 1.0, 0.08);
  EXPECT_NEAR(shareAboveAxes(QSizeF(1200, 1200)) / standard, 1.0, 0.08);
}

// Captions break between their items; the resolution goes into both files.
TEST(RunPicturesTest, CaptionItemsStayWholeAndTheResolutionIsWritten) {
  testing::TempDir dir;
  SaveRunPictures(dir / "narrow.svg", QSize(600, 400), KnownRun());
  const QStringList texts = SvgTexts(dir / "narrow.svg");
  for (QString text : texts) {
    text.replace(QChar(0xA0), QLatin1Char(' '));
    // An item split across two text elements would show up as "partial" without "area", or as a
    // line beginning with "area"; both halves are looked for.
    if (text.contains(QLatin1String("partial"))) {
      EXPECT_TRUE(text.contains(QLatin1String("partial area"))) << text.toStdString();
    }
    EXPECT_FALSE(text.trimmed().startsWith(QLatin1String("area"))) << text.toStdString();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("Bootstrap passes")));

  SaveRunPictures(dir / "print.png", QSize(3300, 1500), KnownRun(), {}, 300);
  const QImage image(QString::fromStdString((dir / "print.png").string()), "PNG");
  // 300 dots per inch are 300 / 0.0254 = 11811.02 dots per metre, stored as a whole number.
  EXPECT_EQ(image.dotsPerMeterX(), 11811);
  EXPECT_EQ(image.dotsPerMeterY(), 11811);
  SaveRunPictures(dir / "print.svg", QSize(3300, 1500), KnownRun(), {}, 300);
  const std::string svg = testing::ReadFile(dir / "print.svg");
  // 3300 pixels at 300 to the inch are 11 inches, or 279.4 mm.
  EXPECT_NE(svg.find("width=\"279.4mm\""), std::string::npos) << svg.substr(0, 400);
}

TEST(RunPicturesTest, SavingNeverWritesOverAFileOrThroughALink) {
  testing::TempDir dir;
  testing::WriteFile(dir / "mine.png", "keep me");
  // The link points at a file that does not exist, so a plain test for existence, which follows
  // links, would take the name for free and the write would create the target.
  ASSERT_EQ(symlink((dir / "target.svg").c_str(), (dir / "link.svg").c_str()), 0);
  struct Case {
    const char* name;
    std::string expected;  // in the failure's text
  };
  // Two names already taken, one ending that stands for no known format, and one missing folder;
  // each must throw with a text that tells the user which it was.
  for (const Case& c : {Case{"mine.png", "File exists"}, Case{"link.svg", "File exists"},
                        Case{"run.jpg", "must end in .svg or .png"}, Case{"no/such/folder/run.svg", "No such file"}}) {
    try {
      SaveRunPictures(dir / c.name, kDefaultPictureSize, KnownRun());
      ADD_FAILURE() << c.name << " was written";
    } catch (const Error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos) << c.name << ": " << failure.what();
    }
  }
  // Throwing is not enough: the old file must be unchanged, and nothing may appear behind the link
  // or under the refused name.
  EXPECT_EQ(testing::ReadFile(dir / "mine.png"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "target.svg")) << "written through the link";
  EXPECT_FALSE(fs::exists(dir / "run.jpg"));
}

}  // namespace
}  // namespace tallyfold::plot

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is built, so the variable has to be set
  // before that. Offscreen lets the tests run without a display; a platform set by the caller is
  // kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
