#include <vips/vips8>

#include "vips_runtime.h"

#include "resize_image.h"

#include <QStringList>
#include <mutex>

void startVips() {
  static std::once_flag once;
  static QString failure;
  std::call_once(once, [] {
    if (VIPS_INIT("galvora") != 0) {
      failure = QString::fromUtf8(vips_error_buffer()).trimmed();
      if (failure.isEmpty()) failure = QStringLiteral("vips_init");
      vips_error_clear();
      return;
    }
    // Pictures come from anywhere: only the well-kept decoders may see them.
    vips_block_untrusted_set(TRUE);
    // Sources are decoded from buffers that live for one call; a cached operation keyed on a
    // reused buffer address could hand back an earlier picture.
    vips_cache_set_max(0);
    // A damaged picture also fails as an error for the user; its warnings go nowhere.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
  });
  if (!failure.isEmpty())
    throw ResizeImageError(QStringLiteral("Resim kitaplığı başlatılamadı.\n%1").arg(failure));
}

QString vipsErrorText(const vips::VError& error) {
  vips_error_clear();
  const QStringList lines = QString::fromUtf8(error.what()).split(u'\n', Qt::SkipEmptyParts);
  return lines.isEmpty() ? QString() : lines.first().trimmed();
}
