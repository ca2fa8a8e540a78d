// SPDX-License-Identifier: MIT
#include "infotext.h"

#include <QFile>
#include <QStringList>
#include <filesystem>
#include <new>
#include <system_error>

#include "fileinfo.h"

namespace quavora {

namespace {

// Names in older files are mostly Latin-1; valid UTF-8 is taken as such.
QString name(const std::string& s) {
  const QByteArray bytes = QByteArray::fromStdString(s);
  QString text = QString::fromUtf8(bytes);
  // U+FFFD stands where fromUtf8() met bytes that are not UTF-8. One of them is enough to read the
  // whole name again as Latin-1, where each byte is a character.
  if (text.contains(QChar::ReplacementCharacter))
    text = QString::fromLatin1(bytes);
  // A line break in a name would split its track's line: describe() joins its lines with '\n', and
  // the window splits the text there to indent it.
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control)
      c = QLatin1Char('?');
  return text;
}

QString plural(long long n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString channels(unsigned mask) {
  const std::vector<int> list = channellist(mask);
  if (list.empty())
    return QStringLiteral("no channel messages");
  QStringList numbers;
  for (int c : list)
    numbers << QString::number(c);
  return QStringLiteral("%1 %2").arg(QLatin1String(list.size() == 1 ? "channel" : "channels"), numbers.join(','));
}

// Gathers whole lines and joins them at the end. When the header was not read, only the damage and
// conversion lines can appear.
QString describe(const Report& rep, bool verdict) {
  const InfoReader& r = rep.r;
  QStringList lines;
  if (r.headread) {
    // The low byte of an SMPTE division holds the ticks per frame: 0xE728 & 0xFF is 0x28, so 40.
    // Five significant digits keep a rate such as 29.97 whole.
    QString division = rep.smpte() ? QStringLiteral("SMPTE division: %1 frames per second, %2 ticks per frame")
                                         .arg(rep.fps(), 0, 'g', 5)
                                         .arg(r.clicks_ & 0xFF)
                                   : QStringLiteral("%1 ticks per quarter note").arg(r.clicks_);
    lines << QStringLiteral("format %1, %2, %3").arg(r.version_).arg(plural(r.tracks_, "track", "tracks"), division);
    // A minute has 60e6 microseconds, so a tempo of 500000 shows as 120 bpm. A tempo of 0 shows
    // "-" instead of a division by zero.
    if (r.firsttempo)
      lines << QStringLiteral("tempo %1 microseconds per quarter note (%2 bpm) at tick %3, %4")
                   .arg(r.firsttempo->a)
                   .arg(r.firsttempo->a ? QString::number(60e6 / r.firsttempo->a, 'g', 6) : QStringLiteral("-"))
                   .arg(qulonglong(r.firsttempo->tick))
                   .arg(plural(r.tempochanges, "tempo change", "tempo changes"));
    else
      lines << QStringLiteral("no tempo (120 bpm assumed)");
    if (r.firsttact)
      lines << QStringLiteral("time signature %1/%2 at tick %3")
                   .arg(r.firsttact->a)
                   .arg(r.firsttact->b)
                   .arg(qulonglong(r.firsttact->tick));
    else
      lines << QStringLiteral("no time signature (4/4 assumed)");
    QString length = QStringLiteral("length %1 ticks").arg(qulonglong(rep.length()));
    // The tempo map is used only when timed() holds; otherwise the line says why it gives no
    // seconds.
    if (rep.timed())
      length += QStringLiteral(", %1 s").arg(r.tempos->seconds(rep.length()), 0, 'f', 3);
    else
      length += r.version_ == 2 ? QStringLiteral(" (the tracks of format 2 are separate songs)")
                                : QStringLiteral(" (a tick has no length)");
    lines << length;
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
      const TrackInfo& t = r.tracks[i];
      lines << QStringLiteral("track %1%2: %3, %4, %5 ticks")
                   .arg(i + 1)
                   .arg(t.named ? QStringLiteral(" \"%1\"").arg(name(t.name)) : QString())
                   .arg(plural(t.events, "event", "events"), channels(t.channels))
                   .arg(qulonglong(t.length));
    }
  }
  const std::string action = rep.verdict.action;
  if (!rep.damage.empty() && action != "fail")
    lines << QStringLiteral("damaged: %1").arg(QString::fromStdString(rep.damage));
  // A file that would fail says so even when the caller asks for no verdict, as the window does
  // for a conversion's output.
  if (verdict || action == "fail")
    lines << QStringLiteral("conversion: %1%2")
               .arg(action == "fail" ? QStringLiteral("would fail: ") : action == "leave" ? QStringLiteral("left alone: ") : QString(),
                    QString::fromStdString(rep.verdict.text));
  return lines.join('\n');
}

}  // namespace

QString infotext(const std::string& path, bool verdict) {
  // The message starts with the path's raw bytes: that part is decoded as a file name, the rest,
  // from path.size() on, as UTF-8. An empty message lets the reading go on.
  if (const std::string why = notdescribable(path, path); !why.empty())
    return QFile::decodeName(path.c_str()) + QString::fromUtf8(why.c_str() + path.size());  // as info says it
  try {
    InfoReader r(path.c_str());
    if (!r.getf())
      return QString::fromStdString(cannotopen(path.c_str()));
    // A failure does not end the description: describe() still tells what the reader holds, and
    // judge() takes the failure into its verdict.
    const std::string failure = readinfo(r);
    return describe(Report{r, judge(r, failure), failure}, verdict);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes text for the pane; other exceptions pass to the caller.
    return QStringLiteral("not enough memory to read %1").arg(QFile::decodeName(path.c_str()));
  }
}

}  // namespace quavora
