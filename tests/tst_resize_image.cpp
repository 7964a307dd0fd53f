// The image tool: its window, the conversion through every encoder and scaling mode, the file
// extension rule, and the failures, each leaving no file behind. Fixtures are made here.
#include <vips/vips8>

#include "resize_image.h"
#include "scripted_dialogs.h"
#include "test_environment.h"
#include "tfrm_resizeimage.h"
#include "vips_runtime.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>

namespace {

const QColor kRed(255, 0, 0), kBlue(0, 0, 255);

// Bitwise CRC-32 over `bytes`, the form PNG chunks carry. `0 - (crc & 1)` is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in only on odd values without a
// branch. The register starts at all ones and is inverted on return.
quint32 crc32(QByteArrayView bytes) {
  quint32 crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= quint8(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// Four bytes holding `value` most significant first, the order PNG uses for chunk lengths, sizes
// and CRCs.
QByteArray bigEndian(quint32 value) {
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

// Builds one PNG chunk as length, type, data, CRC. The CRC covers type and data but not the
// length, so a chunk built from wrong parts still passes a reader's checksum test.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A PNG whose header announces width × height but whose pixels are a few bytes: a
// decompression bomb is refused before anything is decoded.
QByteArray announcedPng(quint32 width, quint32 height) {
  // The IHDR data is 13 bytes: width and height of four bytes each, then five fixed bytes. Only
  // the first two fields change between bombs.
  QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
  // The IDAT holds 64 compressed zero bytes. `qCompress` puts a four-byte length in front of its
  // zlib stream, and `mid(4)` drops it so the chunk holds a plain zlib stream. The file stays a
  // few hundred bytes whatever size it announces.
  return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) +
         pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + pngChunk("IEND", {});
}

// A 24-bit BMP header announcing width × height, without its pixels.
QByteArray announcedBmp(qint32 width, qint32 height) {
  // 54 bytes is the file header plus the 40-byte info header written at offset 14. No pixel array
  // follows, so only the announced size can make a decoder refuse it.
  QByteArray bytes(54, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  qToLittleEndian(quint32(54), bytes.data() + 10);
  qToLittleEndian(quint32(40), bytes.data() + 14);
  qToLittleEndian(width, bytes.data() + 18);
  qToLittleEndian(height, bytes.data() + 22);
  qToLittleEndian(quint16(1), bytes.data() + 26);
  qToLittleEndian(quint16(24), bytes.data() + 28);
  return bytes;
}

// A run-length coded 8-bit BMP that announces a large size and holds nothing but its palette
// and the end-of-bitmap code: 1,080 bytes.
QByteArray announcedRleBmp(qint32 width, qint32 height) {
  // Starts from the 24-bit header and patches the fields that differ.
  QByteArray bytes = announcedBmp(width, height);
  // The pixels now start after a 1024-byte palette, which is appended below.
  qToLittleEndian(quint32(54 + 1024), bytes.data() + 10);
  qToLittleEndian(quint16(8), bytes.data() + 28);
  qToLittleEndian(quint32(1), bytes.data() + 30);  // BI_RLE8
  // A zeroed palette, then the two-byte run-length code that ends the bitmap at once.
  bytes += QByteArray(1024, '\0') + QByteArray("\x00\x01", 2);
  // The total size is written last so it counts the appended bytes: 54 + 1024 + 2 = 1080, the size
  // `initTestCase` checks.
  qToLittleEndian(quint32(bytes.size()), bytes.data() + 2);
  return bytes;
}

// The header of `bytes` (saved by libvips as `format`) changed to announce width × height; the
// pixels stay those of the small picture: a hostile file of a few kilobytes.
QByteArray announcing(QByteArray bytes, const QByteArray& format, quint16 width, quint16 height) {
  if (format == "jpeg") {  // the start-of-frame segment: FF Cn, length, precision, height, width
    // The bound `i + 9 < size` keeps both marker bytes and the four size bytes from i + 5 to i + 8
    // inside the buffer. Only baseline and progressive frame markers are matched. The first match
    // is patched and returned; a file without one falls through to `qFatal`.
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i)
      if (quint8(bytes[i]) == 0xFF &&
          (quint8(bytes[i + 1]) == 0xC0 || quint8(bytes[i + 1]) == 0xC2)) {
        qToBigEndian(height, bytes.data() + i + 5);
        qToBigEndian(width, bytes.data() + i + 7);
        return bytes;
      }
  } else if (format == "png") {  // IHDR and its CRC
    // Width and height sit after the eight-byte signature, the chunk length and the IHDR type.
    qToBigEndian(quint32(width), bytes.data() + 16);
    qToBigEndian(quint32(height), bytes.data() + 20);
    // The CRC is recomputed over 17 bytes, the four-byte type and the thirteen data bytes, and
    // written right after them. Without this the reader would reject the file as corrupt instead
    // of testing the size limit.
    qToBigEndian(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
  } else if (format == "gif") {  // the logical screen and the first frame's descriptor
    // The logical screen size is little-endian and comes right after the six-byte signature.
    qToLittleEndian(width, bytes.data() + 6);
    qToLittleEndian(height, bytes.data() + 8);
    const quint8 flags = quint8(bytes[10]);
    // When the high bit of the packed byte is set, a colour table of 3 × (2 << n) bytes follows
    // the 13-byte header, n being the low three bits. For example, n = 7 gives 3 × 256 = 768
    // bytes, so the scan starts at 781.
    qsizetype at = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    while (at < bytes.size() && bytes[at] == '\x21') {  // extensions: label, then sub-blocks
      // Skips the introducer and its label. Then each sub-block is skipped by its length byte
      // until the zero terminator, which the increment below steps over.
      at += 2;
      while (at < bytes.size() && bytes[at] != 0) at += quint8(bytes[at]) + 1;
      ++at;
    }
    // The first block after the extensions must be an image descriptor. Its width and height
    // follow the separator and the two-byte left and top positions. Otherwise nothing is patched
    // and the call ends in `qFatal`.
    if (at + 9 < bytes.size() && bytes[at] == '\x2c') {
      qToLittleEndian(width, bytes.data() + at + 5);
      qToLittleEndian(height, bytes.data() + at + 7);
      return bytes;
    }
  } else if (format == "webp") {  // the canvas (less one) and the key frame's 14-bit size
    // Finds the key frame's start code. Its 14-bit width and height follow it as two little-endian
    // 16-bit values.
    const qsizetype start = bytes.indexOf(QByteArray("\x9d\x01\x2a", 3));
    // Patches only an extended file, whose canvas fields sit at fixed offsets after the VP8X
    // header. A simple lossy file without VP8X falls through to `qFatal`.
    if (start > 0 && bytes.mid(12, 4) == "VP8X") {
      for (int i = 0; i < 3; ++i) {
        // Canvas sizes are stored less one in three little-endian bytes. For example, 14000
        // becomes 13999, stored as 0xAF, 0x36, 0x00. Values up to 16383 fit the frame's 14 bits
        // without touching its two top bits.
        bytes[24 + i] = char(((width - 1) >> (8 * i)) & 0xFF);
        bytes[27 + i] = char(((height - 1) >> (8 * i)) & 0xFF);
      }
      // 14000 is below 16384, so writing a whole 16-bit value leaves the two top bits zero.
      qToLittleEndian(width, bytes.data() + start + 3);
      qToLittleEndian(height, bytes.data() + start + 5);
      return bytes;
    }
  } else if (format == "heif") {  // every spatial extent the file gives
    // Every occurrence is patched, since the file may describe its size in more than one box. The
    // loop ends when `indexOf` returns -1.
    qsizetype box = bytes.indexOf("ispe");
    for (; box > 0; box = bytes.indexOf("ispe", box + 1)) {
      qToBigEndian(quint32(width), bytes.data() + box + 8);
      qToBigEndian(quint32(height), bytes.data() + box + 12);
    }
    // Succeeds only if at least one box was found; otherwise the call reaches `qFatal` like every
    // other unmatched format.
    if (bytes.contains("ispe")) return bytes;
  }
  // Aborts the whole test run: a fixture that cannot be built would make every row that uses it
  // meaningless.
  qFatal("no header to change in the %s fixture", format.constData());
}

// A small picture saved by libvips in `format` (progressive or interlaced where it can be).
QByteArray savedByVips(const QByteArray& format, bool subsampled = false) {
  using vips::VImage;
  // A 64 × 48 image of one colour, (200, 40, 10), cast to bytes and marked sRGB so the savers
  // treat it as colour. `convert` expects that same colour back from the progressive and
  // interlaced sources.
  const VImage picture =
      VImage::black(64, 48)
          .new_from_image({200, 40, 10})
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // Metadata is stripped so that each saved file holds little besides its header and pixels.
  vips::VOption* options = VImage::option()->set("strip", true);
  // Subsampling on gives the 4:2:0 fixture and off the 4:4:4 one. Both are progressive, so both
  // reach the progressive-JPEG limit.
  if (format == "jpeg")
    options->set("interlace", true)
        ->set("subsample_mode",
              subsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF);
  if (format == "png") options->set("interlace", true);
  // AV1: the HEVC encoder leaves an allocation behind at the program's end.
  if (format == "heif") options->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1);
  // libvips picks its saver from the suffix. Any format not named above is saved as HEIF.
  const char* suffix = format == "jpeg"   ? ".jpg"
                       : format == "png"  ? ".png"
                       : format == "gif"  ? ".gif"
                       : format == "webp" ? ".webp"
                                          : ".heic";
  void* data = nullptr;
  size_t size = 0;
  // libvips allocates the buffer and the caller frees it with `g_free`. `bytes` holds its own copy
  // of the data first.
  picture.write_to_buffer(suffix, &data, &size, options);
  QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
  g_free(data);
  return bytes;
}

// The header record of an enhanced metafile.
QByteArray metafile() {
  // A 108-byte record with the " EMF" signature and no drawing. Detecting the metafile should need
  // nothing more than this header.
  QByteArray bytes(108, '\0');
  bytes[0] = 1;
  bytes[4] = 108;
  bytes.replace(40, 4, " EMF");
  return bytes;
}

// Left half red, right half blue.
QImage halves(int width, int height) {
  // For a width of 1000, columns 0 to 499 stay red and 500 to 999 turn blue. An odd width gives
  // the extra column to blue.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kRed);
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) image.setPixelColor(x, y, kBlue);
  return image;
}

// Black and white columns, two pixels each: any averaging mixes them into grey.
QImage stripes() {
  QImage image(1000, 500, QImage::Format_Grayscale8);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.scanLine(y)[x] = (x / 2) % 2 ? 255 : 0;
  return image;
}

// Two frames, red then green.
void writeAnimatedGif(const QString& path) {
  using vips::VImage;
  const VImage black = VImage::black(40, 30);
  const VImage red = black.new_from_image({255, 0, 0});
  const VImage green = black.new_from_image({0, 255, 0});
  // Two 40 × 30 frames stacked into one 40 × 60 image. The `page-height` of 30 makes `gifsave`
  // split it back into two frames.
  VImage frames = red.join(green, VIPS_DIRECTION_VERTICAL)
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  frames.set("page-height", 30);
  frames.gifsave(path.toUtf8().constData());
}

void writeFile(const QString& path, const QByteArray& bytes) {
  // A failed check returns early from this helper and marks the running test as failed, but the
  // caller goes on. That is why the callers check the written files afterwards where it matters.
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Each channel may differ by at most 47. This absorbs JPEG loss and the blending near edges while
// still telling red, blue, white and grey apart.
bool near(const QColor& a, const QColor& b) {
  return qAbs(a.red() - b.red()) < 48 && qAbs(a.green() - b.green()) < 48 &&
         qAbs(a.blue() - b.blue()) < 48;
}

}  // namespace

// Test slots run in declaration order. `initTestCase` runs first and builds the fixtures that
// every later slot reads from the shared folder.
class ResizeImageTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  // Lives as long as the test object, so the fixtures made once are shared by all slots.
  // `cameraOrientation` adds its files here on first use.
  QTemporaryDir fixtures;
  QString fixture(const QString& name) const { return fixtures.filePath(name); }

 private Q_SLOTS:
  void initTestCase() {
    // Called before any fixture is built, because several fixtures are written through libvips.
    initTestEnvironment();
    startVips();
    QVERIFY(fixtures.isValid());
    QVERIFY(halves(1000, 500).save(fixture("wide.png")));
    QVERIFY(halves(1000, 500).save(fixture("wide.jpg"), "JPEG", 95));
    QVERIFY(halves(1000, 500).save(fixture("wide.bmp")));
    QVERIFY(halves(64, 64).save(fixture("icon.ico")));
    QVERIFY(halves(40, 30).save(fixture("small.png")));
    QVERIFY(stripes().save(fixture("stripes.png")));
    // The left half is made fully transparent, so the tests can check what colour the transparent
    // pixels get in formats without alpha.
    QImage seeThrough = halves(1000, 500).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 500; ++x) seeThrough.setPixelColor(x, y, Qt::transparent);
    QVERIFY(seeThrough.save(fixture("transparent.png")));
    writeAnimatedGif(fixture("animated.gif"));
    // Confirms the GIF really has two frames; otherwise the first-frame row in `convert` would
    // prove nothing.
    QCOMPARE(QImageReader(fixture("animated.gif")).imageCount(), 2);

    QFile jpeg(fixture("wide.jpg"));
    QVERIFY(jpeg.open(QIODevice::ReadOnly));
    // The first half of a valid JPEG, so its header reads but its data ends early.
    writeFile(fixture("truncated.jpg"), jpeg.read(jpeg.size() / 2));
    writeFile(fixture("bomb.png"), announcedPng(20000, 20000));
    writeFile(fixture("bomb.bmp"), announcedBmp(15000, 15000));  // Qt stops at 16384²
    writeFile(fixture("rle-bomb.bmp"), announcedRleBmp(14000, 14000));
    // Checks the arithmetic in `announcedRleBmp`: 54 + 1024 + 2 bytes.
    QCOMPARE(QFileInfo(fixture("rle-bomb.bmp")).size(), 1080);
    // 4000 × 2000 is 8 million pixels, over the 6-million BMP limit. The file carries no pixels,
    // so only the header check can refuse it.
    writeFile(fixture("eight-megapixels.bmp"), announcedBmp(4000, 2000));
    // 3000 × 2000 is exactly 6 million pixels, the BMP limit itself. `convert` expects it to
    // succeed.
    QVERIFY(halves(3000, 2000).save(fixture("six-megapixels.bmp")));
    // Decoded whole by their decoders: each refused from its header by its own pixel limit.
    writeFile(fixture("progressive.jpg"), savedByVips("jpeg"));
    writeFile(fixture("interlaced.png"), savedByVips("png"));
    writeFile(fixture("progressive-444.jpg"),
              announcing(savedByVips("jpeg"), "jpeg", 14000, 14000));
    writeFile(fixture("progressive-420.jpg"),
              announcing(savedByVips("jpeg", true), "jpeg", 14000, 14000));
    // 7072² is 50,013,184, just over 50 million, while 7071² is 49,999,041. The fixture tests the
    // boundary of the progressive-JPEG limit.
    writeFile(fixture("progressive-over.jpg"), announcing(savedByVips("jpeg"), "jpeg", 7072, 7072));
    // 14000² is 196 million, under the general 200-million limit. These fixtures can only be
    // refused by the lower limit each format has.
    writeFile(fixture("interlaced.png.bomb"), announcing(savedByVips("png"), "png", 14000, 14000));
    writeFile(fixture("canvas.gif"), announcing(savedByVips("gif"), "gif", 14000, 14000));
    writeFile(fixture("canvas.webp"), announcing(savedByVips("webp"), "webp", 14000, 14000));
    writeFile(fixture("canvas.heic"), announcing(savedByVips("heif"), "heif", 14000, 14000));
    writeFile(fixture("drawing.emf"), metafile());
    writeFile(fixture("notes.jpg"), "not a picture at all\n");
    writeFile(fixture("empty.png"), {});
    QFile huge(fixture("huge.jpg"));  // sparse: takes no room on disk
    // One byte over the source-size limit, so the size check fails before anything is read.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxSourceBytes + 1));
  }

  void windowAsItOpens() {
    Tfrm_ResizeImage window;
    // The title and texts are compared exactly, including the dotted capital I.
    QCOMPARE(window.windowTitle(), ".:: Resize İmage ::.");
    QCOMPARE(window.InputFileEdit->text(), "InputImage.jpg");
    QCOMPARE(window.OutputFileEdit->text(), "OutputImage.png");
    QCOMPARE(window.WidthEdit->text(), "250");
    QCOMPARE(window.HeightEdit->text(), "250");
    QCOMPARE(window.ProcessButton->text(), "Resize and convert");
    // Both lists open with nothing selected, which is the -1 case the conversion rows rely on.
    QCOMPARE(window.EncoderTypeComboBox->currentIndex(), -1);
    QCOMPARE(window.InterpolationModeComboBox->currentIndex(), -1);
    const auto items = [](QComboBox* box) {
      QStringList texts;
      for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
      return texts;
    };
    QCOMPARE(items(window.EncoderTypeComboBox), QStringList({"BMP", "GIF", "PNG", "JPEG"}));
    QCOMPARE(items(window.InterpolationModeComboBox),
             QStringList({"Nearest neighbour", "Linear", "Cubic", "Fant"}));
    QStringList labels;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
      QVERIFY2(label->font().bold(), qPrintable(label->text()));
      labels << label->text();
    }
    QCOMPARE(labels, QStringList({"Input image file:", "Output image file:", "New width:",
                                  "New height:", "Encoder type:", "Interpolation mode:"}));

    // Wider and taller: the file boxes, the mode list and the button stretch; the button stays
    // at the bottom.
    window.show();
    // Sizes are read only after the window is shown, because layouts assign geometry then.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto widths = [&] {
      return QList<int>{window.InputFileEdit->width(),
                        window.OutputFileEdit->width(),
                        window.InterpolationModeComboBox->width(),
                        window.ProcessButton->width(),
                        window.WidthEdit->width(),
                        window.EncoderTypeComboBox->width()};
    };
    const QList<int> before = widths();
    window.resize(window.width() + 200, window.height() + 150);
    // Waits until the layout has applied the resize before taking the other widths.
    QTRY_COMPARE(widths().at(0), before.at(0) + 200);
    const QList<int> after = widths();
    // The two file boxes, the mode list and the button grow by the full 200 pixels.
    for (int i : {1, 2, 3}) QCOMPARE(after.at(i), before.at(i) + 200);
    // The width box and the encoder list keep their size.
    for (int i : {4, 5}) QCOMPARE(after.at(i), before.at(i));
    // `geometry().bottom()` is the last row of the button, so a gap under 20 pixels means the
    // button moved down with the window's extra 150 pixels.
    const int bottomGap = window.height() - window.ProcessButton->geometry().bottom();
    QVERIFY2(bottomGap < 20, qPrintable(QString::number(bottomGap)));
  }

  // Each row fills the window as the editor or a user does and presses the button.
  void convert_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Index 0 to 3 picks BMP, GIF, PNG or JPEG, in the list's order.
    QTest::addColumn<int>("encoder");  // item index; -1 nothing selected
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    // The format is decided from the content, not from the name. That lets a PNG saved as
    // `resim.JPG` be checked for what it is.
    QTest::addColumn<QByteArray>("format");  // as read back from the content
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    const auto row = [](const char* name, const char* source, int w, int h, int encoder, int mode,
                        const char* target, const char* format, QColor left = kRed,
                        QColor right = kBlue) {
      QTest::newRow(name) << source << w << h << encoder << mode << target << QByteArray(format)
                          << left << right;
    };
    // 1000 × 500 to 250 × 250 changes the aspect ratio. The halves stay left and right because the
    // image is stretched, not cropped.
    row("1000x500 stretched to 250x250", "wide.png", 250, 250, 2, -1, "out.png", "png");
    row("BMP encoder", "wide.png", 250, 250, 0, -1, "out.bmp", "bmp");
    row("GIF encoder", "wide.png", 250, 250, 1, -1, "out.gif", "gif");
    row("JPEG encoder", "wide.png", 250, 250, 3, -1, "out.jpg", "jpeg");
    // With no encoder chosen, the output is JPEG.
    row("no encoder selected gives JPEG", "wide.png", 250, 250, -1, -1, "out.jpg", "jpeg");
    row("camera JPEG to the picture box", "wide.jpg", 510, 300, 3, -1, "resim.JPG", "jpeg");
    row("editor: PNG data in resim.JPG", "wide.png", 510, 300, 2, -1, "resim.JPG", "png");
    // Both sample points expect red, because only the red first frame may survive.
    row("animated GIF: first frame", "animated.gif", 40, 30, 1, -1, "out.gif", "gif", kRed, kRed);
    row("BMP source", "wide.bmp", 250, 250, 0, -1, "out.bmp", "bmp");
    row("icon source", "icon.ico", 250, 250, 2, -1, "out.png", "png");
    row("nearest neighbour", "wide.png", 333, 77, 2, 0, "out.png", "png");
    row("linear", "wide.png", 333, 77, 2, 1, "out.png", "png");
    row("cubic", "wide.png", 333, 77, 2, 2, "out.png", "png");
    row("Fant", "wide.png", 333, 77, 2, 3, "out.png", "png");
    row("enlarged, nearest neighbour", "small.png", 250, 250, 3, 0, "out.jpg", "jpeg");
    row("enlarged, cubic", "small.png", 250, 250, 3, 2, "out.jpg", "jpeg");
    row("enlarged, default", "small.png", 250, 250, 3, -1, "out.jpg", "jpeg");
    // The transparent left half must come out white, not black.
    row("transparent to JPEG: on white", "transparent.png", 250, 250, 3, -1, "out.jpg", "jpeg",
        Qt::white);
    row("transparent to BMP: on white", "transparent.png", 250, 250, 0, 1, "out.bmp", "bmp",
        Qt::white);
    row("BMP source, linear", "wide.bmp", 333, 77, 1, 1, "out.gif", "gif");
    // The 64 × 48 source is one colour, so both sample points expect that colour at half size.
    row("progressive JPEG source", "progressive.jpg", 32, 24, 2, -1, "out.png", "png",
        QColor(200, 40, 10), QColor(200, 40, 10));
    row("interlaced PNG source", "interlaced.png", 32, 24, 2, -1, "out.png", "png",
        QColor(200, 40, 10), QColor(200, 40, 10));
    row("BMP at the limit of whole decoding", "six-megapixels.bmp", 510, 300, 3, -1, "out.jpg",
        "jpeg");
  }
  void convert() {
    QFETCH(QString, source);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, encoder);
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(QByteArray, format);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    QTemporaryDir out;
    const QString output = out.filePath(target);
    dialogs.clear();

    Tfrm_ResizeImage window;
    window.InputFileEdit->setText(fixture(source));
    window.OutputFileEdit->setText(output);
    window.WidthEdit->setText(QString::number(width));
    window.HeightEdit->setText(QString::number(height));
    window.EncoderTypeComboBox->setCurrentIndex(encoder);
    window.InterpolationModeComboBox->setCurrentIndex(mode);
    // Calls the action directly, the way the editor does. Unlike a button press, this path must
    // not rename the output or show dialogs.
    window.ProcessButtonClick();

    QCOMPARE(window.OutputFileEdit->text(), output);  // chosen from code: name kept
    // The folder must hold exactly the target, with no leftover temporary file beside it.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{target});
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes the window keeps must be exactly the bytes written.
    QCOMPARE(window.OutputBytes(), file.readAll());
    QImageReader reader(output);
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), format);
    // Even from the animated source, the result has a single frame.
    QCOMPARE(reader.imageCount() > 1, false);
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(width, height));
    // Samples a fifth of the width in from each side. For a width of 250 that is columns 50 and
    // 199, clear of the colour border at 125 where scaling blends the halves.
    const QColor atLeft = image.pixelColor(width / 5, height / 2);
    const QColor atRight = image.pixelColor(width - 1 - width / 5, height / 2);
    QVERIFY2(near(atLeft, left), qPrintable(atLeft.name()));
    QVERIFY2(near(atRight, right), qPrintable(atRight.name()));
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Nearest neighbour picks whole pixels; every other mode averages the stripes into grey.
  void interpolationModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("picksPixels");
    QTest::newRow("nearest neighbour") << 0 << true;
    QTest::newRow("linear") << 1 << false;
    QTest::newRow("cubic") << 2 << false;
    QTest::newRow("Fant") << 3 << false;
    QTest::newRow("none selected") << -1 << false;
  }
  void interpolationModes() {
    QFETCH(int, mode);
    QFETCH(bool, picksPixels);
    // Calls the conversion without a window. 1000 × 500 to 250 × 125 is a factor of four, so each
    // output pixel spans one black and one white column pair.
    const QByteArray bytes = ResizeImageToBytes(fixture("stripes.png"), 250, 125, TEncoderType::PNG,
                                                interpolationModeFromIndex(mode));
    const QImage image = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(image.size(), QSize(250, 125));
    int greys = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const int value = image.scanLine(y)[x];
        // Counts pixels strictly between 32 and 224. Nearest neighbour gives only 0 or 255;
        // averaging two black and two white columns lands near 128.
        greys += value > 32 && value < 224;
      }
    QCOMPARE(greys == 0, picksPixels);
    // The averaging modes must turn more than half the 31,250 pixels grey, more than 15,625.
    if (!picksPixels) QVERIFY(greys > image.width() * image.height() / 2);
  }

  // The user's choice in the list; the editor's choice from code leaves the name alone.
  void extensionRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("encoder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bmp to png") << "C:\\Galvora\\resim.bmp" << 2 << "C:\\Galvora\\resim.png";
    QTest::newRow("none: appended") << "/tmp/out/resim" << 2 << "/tmp/out/resim.png";
    QTest::newRow("BMP") << "OutputImage.png" << 0 << "OutputImage.bmp";
    QTest::newRow("GIF") << "OutputImage.png" << 1 << "OutputImage.gif";
    QTest::newRow("JPEG") << "OutputImage.png" << 3 << "OutputImage.jpg";
    // Only the text after the last dot is replaced.
    QTest::newRow("last dot only") << "resim.tar.gz" << 0 << "resim.tar.bmp";
    // A dot in a folder name is not an extension, so the suffix is appended.
    QTest::newRow("dot in a folder") << "/tmp/a.b/resim" << 3 << "/tmp/a.b/resim.jpg";
    QTest::newRow("dot in a Windows folder") << "C:\\a.b\\resim" << 1 << "C:\\a.b\\resim.gif";
  }
  void extensionRule() {
    QFETCH(QString, path);
    QFETCH(int, encoder);
    QFETCH(QString, expected);
    Tfrm_ResizeImage window;
    window.OutputFileEdit->setText(path);
    // Set from code first: the name must not change.
    window.EncoderTypeComboBox->setCurrentIndex(encoder);
    QCOMPARE(window.OutputFileEdit->text(), path);  // from code: unchanged
    // Starts one item away from the wanted encoder, so that a single key press lands on it as a
    // user's choice. For example, encoder 3 starts at 2 and Down moves to 3; encoder 0 starts at 1
    // and Up moves to 0.
    window.EncoderTypeComboBox->setCurrentIndex(encoder == 0 ? 1 : encoder - 1);
    QTest::keyClick(window.EncoderTypeComboBox, encoder == 0 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(window.EncoderTypeComboBox->currentIndex(), encoder);
    QCOMPARE(window.OutputFileEdit->text(), expected);
  }

  void wholeNumbersOnly_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::newRow("letters") << "abc"
                             << "250";
    QTest::newRow("fraction") << "250"
                              << "2.5";
    // A decimal comma is refused like a decimal point.
    QTest::newRow("Turkish fraction") << "250,5"
                                      << "250";
    QTest::newRow("empty") << ""
                           << "250";
    QTest::newRow("exponent") << "1e3"
                              << "250";
  }
  void wholeNumbersOnly() {
    QFETCH(QString, width);
    QFETCH(QString, height);
    QTemporaryDir out;
    dialogs.clear();
    Tfrm_ResizeImage window;
    window.InputFileEdit->setText(fixture("wide.png"));
    window.OutputFileEdit->setText(out.filePath("out.png"));
    window.WidthEdit->setText(width);
    window.HeightEdit->setText(height);
    window.show();
    // A real button press, unlike the direct call in `convert`.
    window.ProcessButton->click();
    // Text that is not a whole number closes the window without a message, writing no file and
    // keeping no bytes.
    QVERIFY(!window.isVisible());
    QVERIFY(QDir(out.path()).isEmpty());
    QVERIFY(window.OutputBytes().isEmpty());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Every failure: a clear message, the window stays open, and the folder holds what it held
  // before (a target that existed keeps its bytes).
  void failures_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    // Each row writes into a fresh folder holding `old.png` and an empty folder `locked`. Targets
    // like `old.png/out.png` put the file under an existing file.
    QTest::addColumn<QString>("target");  // in a fresh folder that holds "old.png"
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, const char* source, const char* w, const char* h,
                        const char* target, const char* message) {
      QTest::newRow(name) << source << w << h << target << message;
    };
    // The expected texts are prefixes: the window may add the file's path after them.
    row("missing source", "missing.jpg", "250", "250", "out.png", "Resim dosyası bulunamadı:");
    row("not a picture", "notes.jpg", "250", "250", "out.png", "Dosya tanınan bir resim değil:");
    row("empty file", "empty.png", "250", "250", "out.png", "Dosya tanınan bir resim değil:");
    row("metafile", "drawing.emf", "250", "250", "out.png",
        "Meta dosyası türündeki resimler (EMF, WMF) dönüştürülemiyor:");
    row("truncated JPEG over an existing target", "truncated.jpg", "250", "250", "old.png",
        "Resim dosyası bozuk ya da eksik:");
    // 20000² is 400 million pixels, over the general 200-million limit.
    row("PNG over the pixel limit", "bomb.png", "250", "250", "old.png",
        "Resim çok büyük (20000 × 20000 piksel, en fazla 200 milyon piksel):");
    row("BMP over the pixel limit", "bomb.bmp", "250", "250", "out.png",
        "Resim çok büyük (15000 × 15000 piksel; BMP dosyalarında en fazla 6 milyon piksel):");
    row("small RLE BMP announcing 196 megapixels", "rle-bomb.bmp", "250", "250", "out.png",
        "Resim çok büyük (14000 × 14000 piksel; BMP dosyalarında en fazla 6 milyon piksel):");
    row("BMP over the limit of whole decoding", "eight-megapixels.bmp", "250", "250", "out.png",
        "Resim çok büyük (4000 × 2000 piksel; BMP dosyalarında en fazla 6 milyon piksel):");
    row("progressive JPEG 4:4:4 announcing 196 megapixels", "progressive-444.jpg", "250", "250",
        "out.png",
        "Resim çok büyük (14000 × 14000 piksel; aşamalı JPEG dosyalarında en fazla 50 milyon "
        "piksel):");
    row("progressive JPEG 4:2:0 announcing 196 megapixels", "progressive-420.jpg", "250", "250",
        "out.png",
        "Resim çok büyük (14000 × 14000 piksel; aşamalı JPEG dosyalarında en fazla 50 milyon "
        "piksel):");
    row("progressive JPEG just over its limit", "progressive-over.jpg", "250", "250", "out.png",
        "Resim çok büyük (7072 × 7072 piksel; aşamalı JPEG dosyalarında en fazla 50 milyon "
        "piksel):");
    row("interlaced PNG announcing 196 megapixels", "interlaced.png.bomb", "250", "250", "out.png",
        "Resim çok büyük (14000 × 14000 piksel; geçmeli PNG dosyalarında en fazla 100 milyon "
        "piksel):");
    row("GIF canvas of 196 megapixels", "canvas.gif", "250", "250", "out.png",
        "Resim çok büyük (14000 × 14000 piksel; GIF dosyalarında en fazla 75 milyon piksel):");
    row("WebP of 196 megapixels", "canvas.webp", "250", "250", "out.png",
        "Resim çok büyük (14000 × 14000 piksel; WebP dosyalarında en fazla 37 milyon piksel):");
    row("HEIF of 196 megapixels", "canvas.heic", "250", "250", "out.png",
        "Resim çok büyük (14000 × 14000 piksel; HEIF dosyalarında en fazla 50 milyon piksel):");
    row("file over the size limit", "huge.jpg", "250", "250", "out.png",
        "Resim dosyası çok büyük (en fazla 256 MB):");
    row("zero width", "wide.png", "0", "250", "out.png",
        "Yeni genişlik ve yükseklik 1 ile 65500 piksel arasında olmalıdır.");
    row("negative height", "wide.png", "250", "-5", "out.png",
        "Yeni genişlik ve yükseklik 1 ile 65500 piksel arasında olmalıdır.");
    row("side too long", "wide.png", "70000", "10", "out.png",
        "Yeni genişlik ve yükseklik 1 ile 65500 piksel arasında olmalıdır.");
    // Each side is within 1 to 65500, but 20000 × 20000 is 400 million pixels, over the
    // 200-million limit for the new size.
    row("too many pixels typed", "wide.png", "20000", "20000", "out.png",
        "Yeni boyut çok büyük (en fazla 200 milyon piksel).");
    row("target folder missing", "wide.png", "250", "250", "missing/out.png",
        "Resim dosyası yazılamadı:");
    row("target under a file", "wide.png", "250", "250", "old.png/out.png",
        "Resim dosyası yazılamadı:");
    // The owner may read and enter `locked` but not write into it.
    row("target folder read-only", "wide.png", "250", "250", "locked/out.png",
        "Resim dosyası yazılamadı:");
  }
  void failures() {
    QFETCH(QString, source);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, target);
    QFETCH(QString, message);
    // The superuser ignores folder permissions, so the `locked` row would not fail and is skipped.
    if (target.startsWith("locked/") && ::geteuid() == 0)
      QSKIP("the superuser writes into read-only folders");
    QTemporaryDir out;
    writeFile(out.filePath("old.png"), "old bytes");
    QVERIFY(QDir(out.path()).mkdir("locked"));
    QVERIFY(QFile::setPermissions(out.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
    dialogs.clear();

    Tfrm_ResizeImage window;
    window.InputFileEdit->setText(fixture(source));
    window.OutputFileEdit->setText(out.filePath(target));
    window.WidthEdit->setText(width);
    window.HeightEdit->setText(height);
    window.show();
    window.ProcessButton->click();

    // Exactly one error is shown per failure.
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().startsWith(message), qPrintable(dialogs.errors.first()));
    QVERIFY(window.isVisible());
    QVERIFY(window.OutputBytes().isEmpty());
    // The folder must hold the same two entries as before, with nothing added.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"locked", "old.png"}));
    QVERIFY(QDir(out.filePath("locked")).isEmpty());
    QFile old(out.filePath("old.png"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    // A failed conversion over an existing target leaves its old contents in place.
    QCOMPARE(old.readAll(), "old bytes");
    QFile::setPermissions(out.filePath("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // A write that fails half way (here: the file-size limit) leaves the old target as it was
  // and nothing beside it.
  void failedWriteKeepsTheOldTarget() {
    QTemporaryDir out;
    const QString target = out.filePath("resim.JPG");
    writeFile(target, "old bytes");
    // Exceeding the file-size limit sends SIGXFSZ, which ends the process by default. Ignoring it
    // makes the write fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // A 250 × 250 BMP needs far more than 4096 bytes, so the write fails part way.
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
      // Called directly, so the `.JPG` name stays even though BMP is written.
      ResizeImage(fixture("wide.png"), target, 250, 250, TEncoderType::BMP);
    } catch (const ResizeImageError& error) {
      message = error.message();
    }
    // The limit is restored before any check, because a failed check returns from the slot and
    // would leave later tests limited to 4096 bytes.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY2(message.startsWith("Resim dosyası yazılamadı:"), qPrintable(message));
    // No partial or temporary file is left beside the target.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"resim.JPG"});
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), "old bytes");
  }

  // A camera stores a portrait photo lying on its side with an EXIF orientation: the result is
  // upright, at exactly the size asked for. The fixture is red on its stored left half.
  void cameraOrientation_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("redSide");
    // Two modes times five orientations make ten rows. Each expects the side where the stored red
    // half should appear once the image is upright.
    for (const auto& [source, mode] : {std::pair{"jpeg", -1}, {"jpeg", 2}})
      for (const auto& [orientation, side] :
           {std::pair{1, "left"}, {2, "right"}, {3, "right"}, {6, "top"}, {8, "bottom"}})
        QTest::addRow("%s, mode %d, orientation %d", source, mode, orientation)
            << QStringLiteral("oriented-%1.%2").arg(orientation).arg(source) << mode << side;
  }
  void cameraOrientation() {
    QFETCH(QString, source);
    QFETCH(int, mode);
    QFETCH(QString, redSide);
    // The fixture is made on first use, so the two mode rows for one orientation share a file.
    if (!QFile::exists(fixture(source))) {
      // For example, `oriented-6.jpeg` becomes `6.jpeg` after the first dash and then `6` before
      // the dot.
      const QString orientation = source.section('-', 1).section('.', 0, 0);
      // `copy()` gives an image of its own, whose metadata can be set without touching the one
      // loaded from the file.
      vips::VImage stored = vips::VImage::new_from_file(fixture("wide.png").toUtf8()).copy();
      stored.set(VIPS_META_ORIENTATION, orientation.toInt());
      // The `.jpeg` suffix makes libvips save JPEG, with the orientation tag taken from the image
      // metadata.
      stored.write_to_file(fixture(source).toUtf8());
    }
    const QByteArray bytes = ResizeImageToBytes(fixture(source), 300, 200, TEncoderType::PNG,
                                                interpolationModeFromIndex(mode));
    const QImage image = QImage::fromData(bytes);
    // The size asked for holds even for orientations 6 and 8, whose upright form is taller than it
    // is wide.
    QCOMPARE(image.size(), QSize(300, 200));
    const QHash<QString, QPoint> sides{
        {"left", {40, 100}}, {"right", {260, 100}}, {"top", {150, 30}}, {"bottom", {150, 170}}};
    const QString opposite = QHash<QString, QString>{
        {"left", "right"},
        {"right", "left"},
        {"top", "bottom"},
        {"bottom", "top"}}.value(redSide);
    const QColor red = image.pixelColor(sides.value(redSide));
    const QColor blue = image.pixelColor(sides.value(opposite));
    QVERIFY2(near(red, kRed), qPrintable(red.name()));
    QVERIFY2(near(blue, kBlue), qPrintable(blue.name()));
  }

  // The editor calls the action itself and gets the failure as an exception.
  void actionThrowsForItsCaller() {
    dialogs.clear();
    Tfrm_ResizeImage window;
    window.InputFileEdit->setText(fixture("missing.jpg"));
    // The direct call throws instead of showing a dialog, which `failures` sees through a real
    // button press.
    QVERIFY_THROWS_EXCEPTION(ResizeImageError, window.ProcessButtonClick());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // Values outside the four never index the encoder table or reach the scaler.
  void valuesOutsideTheFour() {
    // An index outside 0 to 3 gives JPEG, as when nothing is selected.
    QCOMPARE(encoderTypeFromIndex(-1), TEncoderType::JPEG);
    QCOMPARE(encoderTypeFromIndex(4), TEncoderType::JPEG);
    // Out of range gives no mode, the same as the default.
    QCOMPARE(interpolationModeFromIndex(-1), std::nullopt);
    QCOMPARE(interpolationModeFromIndex(4), std::nullopt);
    // Returns the error text, or an empty string if the conversion succeeds.
    const auto messageOf = [&](TEncoderType encoder, std::optional<TInterpolationMode> mode) {
      try {
        ResizeImageToBytes(fixture("wide.png"), 250, 250, encoder, mode);
      } catch (const ResizeImageError& error) {
        return error.message();
      }
      return QString();
    };
    // Encoder values forced outside the enum are refused with a message rather than used as table
    // indexes.
    QCOMPARE(messageOf(TEncoderType(4), std::nullopt), "Bilinmeyen kodlayıcı türü.");
    QCOMPARE(messageOf(TEncoderType(-1), std::nullopt), "Bilinmeyen kodlayıcı türü.");
    QCOMPARE(messageOf(TEncoderType::PNG, TInterpolationMode(9)), "Bilinmeyen ölçekleme türü.");
  }
};

// Creates the application object and runs each private slot of `ResizeImageTest` in order, with
// the data functions feeding their rows.
QTEST_MAIN(ResizeImageTest)
#include "tst_resize_image.moc"
