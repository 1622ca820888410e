// The report as JSON and as a picture: the counts per number with the band of a fair draw, and
// the sub-studies' p-values.
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "Fairness.h"

namespace {

// Turns a finished StudyReport into JSON text and an SVG picture, each written only when its file
// name is given. WriteReportFiles is the way in: it writes the JSON first and goes on to the plot
// only if that succeeded. ReportJson and WritePlot both read the two DealReports, the deal in slot
// order and the random one, and leave them unchanged. WritePlot makes sure a GUI application
// exists before it paints, then lays out four panels: counts per number above, sub-study p-values
// below. Failures are told on the error stream and returned as false.
QString Hex(uint64_t value) {
    char buffer[32];
    // Sixteen digits with leading zeros, so 255 becomes 00000000000000ff. As text the hash keeps
    // all 64 bits, which a JSON number read as a double would not.
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return QString::fromLatin1(buffer);
}

// A number JSON can hold: an infinite or undefined value is written as null.
QJsonValue Real(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

QJsonObject Deal(const char* name, const DealReport& r) {
    QJsonArray tests;
    for (const TestResult& t : r.Tests()) {
        // A negative df means the test has no degrees of freedom to report and is written as null,
        // so a reader must accept null there as well as in statistic and p.
        tests.append(
            QJsonObject{{"name", QString::fromStdString(t.name)},
                        {"statistic", Real(t.statistic)},
                        {"df", t.df >= 0 ? QJsonValue(static_cast<qint64>(t.df)) : QJsonValue()},
                        {"p", Real(t.p)},
                        {"pass", t.pass}});
    }
    QJsonArray counts;
    // Entry 0 belongs to number 1. The cast picks the qint64 constructor; where int64_t is long,
    // the plain value would be ambiguous among QJsonValue's number types.
    for (const int64_t c : r.All().Counts()) {
        counts.append(static_cast<qint64>(c));
    }
    const TestResult family = FamilyWise(r.Tests());
    return QJsonObject{
        {"deal", name},
        {"draw_hash", Hex(r.Hash())},
        {"counts", counts},
        {"tests", tests},
        {"family_wise", QJsonObject{{"smallest", QString::fromStdString(family.name)},
                                    {"p", Real(family.p)},
                                    {"pass", family.pass}}}};
}

// Qt paints text only with a GUI application; a command-line tool has no display to need.
void EnsureGuiApplication() {
    // A process may hold one application object only, so an existing one is kept; this also makes
    // a second call do nothing.
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Must come before the QGuiApplication is built, since its constructor reads the variable to
    // choose the platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes (no runtime folder, say) are no concern of a report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // QGuiApplication keeps a reference to argc and the argv pointer, so both must live as long as
    // the static app does.
    static int argc = 1;
    static char name[] = "quintarra-sim";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// The counts per number of one deal, the mean and the band 99 % of a fair draw's counts stay
// in (each count is binomial with D draws and chance K / N).
void DrawCounts(QPainter& p, const QRectF& area, const QString& title, const DealReport& r,
                int32_t balls, int32_t toCatch) {
    const std::vector<int64_t>& counts = r.All().Counts();
    const double d = static_cast<double>(r.All().Draws());
    const double chance = static_cast<double>(toCatch) / balls;
    const double mean = d * chance;
    // Half the band's width: 2.5758 standard deviations hold 99 % of a normal distribution. With
    // 1200 draws of 4 from 16 the mean is 300, the deviation sqrt(1200 * 0.25 * 0.75) = 15 and the
    // band about 38.6, so counts from 262 to 338 lie inside.
    const double band = 2.5758 * std::sqrt(d * chance * (1.0 - chance));
    double top = mean + 1.5 * band;
    double bottom = std::max(0.0, mean - 1.5 * band);
    // The axis starts as the mean plus and minus one and a half bands and widens here to take in
    // counts beyond that, so no bar leaves the frame.
    for (const int64_t c : counts) {
        top = std::max(top, static_cast<double>(c));
        bottom = std::min(bottom, static_cast<double>(c));
    }
    // With no draws, or when every ball is caught, the band is zero and all counts may equal the
    // mean. The axis then needs some height, or y would divide by zero.
    if (top <= bottom) {
        top = bottom + 1.0;
    }
    // Room below the least count, so that its bar shows.
    const double room = 0.08 * (top - bottom);
    top += room;
    bottom = std::max(0.0, bottom - room);
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), area.top() - 24, area.width(), 20), Qt::AlignLeft, title);
    p.drawRect(area);
    // Painter coordinates grow downwards, so `bottom` maps to the lower edge of the area and `top`
    // to its upper edge.
    const auto y = [&](double value) {
        return area.bottom() - (value - bottom) / (top - bottom) * area.height();
    };
    p.fillRect(QRectF(area.left(), y(mean + band), area.width(), y(mean - band) - y(mean + band)),
               QColor(200, 220, 255));
    p.setPen(QPen(Qt::darkBlue, 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), y(mean)), QPointF(area.right(), y(mean)));
    const double step = area.width() / balls;
    for (int32_t n = 0; n < balls; ++n) {
        const double c = static_cast<double>(counts[static_cast<size_t>(n)]);
        // Red marks a count strictly outside the band. In a fair draw about one bar in a hundred
        // is red by chance.
        const bool outside = std::fabs(c - mean) > band;
        const QRectF bar(area.left() + n * step + step * 0.2, y(c), step * 0.6, y(bottom) - y(c));
        p.fillRect(bar, outside ? QColor(200, 40, 40) : QColor(60, 60, 60));
        // The pen is still the dashed blue one of the mean line on the first pass; the numbers and
        // the axis labels after the loop need plain black.
        p.setPen(Qt::black);
        p.drawText(QRectF(area.left() + n * step, area.bottom() + 2, step, 16), Qt::AlignCenter,
                   QString::number(n + 1));
    }
    p.drawText(QRectF(area.left() - 80, y(top) - 8, 76, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(top, 'f', 0));
    p.drawText(QRectF(area.left() - 80, y(bottom) - 8, 76, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(bottom, 'f', 0));
}

// The histogram of all sub-study p-values of one deal, in ten bins, against the flat line of
// uniform p-values.
void DrawPValues(QPainter& p, const QRectF& area, const QString& title, const DealReport& r) {
    std::vector<double> bins(10, 0.0);
    double all = 0.0;
    for (const std::vector<TestResult>& sub : r.SubStudies()) {
        for (const TestResult& t : sub) {
            // A p of 0.37 goes to bin 3. A p of exactly 1 would give index 10, which the clamp
            // moves into the last bin.
            bins[static_cast<size_t>(std::clamp(static_cast<int>(t.p * 10), 0, 9))] += 1.0;
            all += 1.0;
        }
    }
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), area.top() - 24, area.width(), 20), Qt::AlignLeft, title);
    p.drawRect(area);
    // Returning here also keeps the heights below from being divided by a zero `top`.
    if (all == 0.0) {
        p.drawText(area, Qt::AlignCenter, "too few draws for sub-studies");
        return;
    }
    // The factor 1.2 leaves head room: the tallest bin fills five sixths of the height. With 50
    // p-values and a tallest bin of 9, top is 10.8 and the flat line stands at 5 / 10.8 of the
    // height.
    const double top = std::max(*std::max_element(bins.begin(), bins.end()), all / 10.0) * 1.2;
    const double step = area.width() / 10.0;
    for (size_t b = 0; b < bins.size(); ++b) {
        const double h = bins[b] / top * area.height();
        p.fillRect(QRectF(area.left() + b * step + 2, area.bottom() - h, step - 4, h),
                   QColor(60, 60, 60));
        p.drawText(QRectF(area.left() + b * step, area.bottom() + 2, step, 16), Qt::AlignCenter,
                   QString::number(b / 10.0, 'f', 1));
    }
    // Drawn after the bars so that the line stays visible across them.
    p.setPen(QPen(Qt::darkBlue, 1, Qt::DashLine));
    const double flat = area.bottom() - all / 10.0 / top * area.height();
    p.drawLine(QPointF(area.left(), flat), QPointF(area.right(), flat));
}

bool WritePlot(const StudyReport& r, const std::string& file, std::ostream& err) {
    EnsureGuiApplication();
    // Into a temporary file beside it first, so a failed write leaves no picture cut short.
    const QString name = QString::fromStdString(file);
    const QString part = name + ".part";
    {
        // The painter is declared after the generator, so it is destroyed first, on the early
        // return too. The block closes both before the part file is measured and renamed.
        QSvgGenerator svg;
        svg.setFileName(part);
        svg.setSize(QSize(1200, 760));
        svg.setViewBox(QRect(0, 0, 1200, 760));
        svg.setTitle("quintarra-sim fairness study");
        svg.setDescription(QString("%1 draws of %2 from %3, seed %4")
                               .arg(r.options.draws)
                               .arg(r.options.toCatch)
                               .arg(r.options.balls)
                               .arg(r.options.seed));
        QPainter p;
        if (!p.begin(&svg)) {
            err << "quintarra-sim: cannot write " << file << "\n";
            QFile::remove(part);
            return false;
        }
        p.fillRect(QRect(0, 0, 1200, 760), Qt::white);
        p.setPen(Qt::black);
        p.drawText(QRectF(20, 8, 1160, 24), Qt::AlignLeft,
                   QString("%1 draws of %2 from %3, seed %4: counts per number and the band 99 % "
                           "of a fair draw's counts stay in")
                       .arg(r.options.draws)
                       .arg(r.options.toCatch)
                       .arg(r.options.balls)
                       .arg(r.options.seed));
        DrawCounts(p, QRectF(100, 70, 480, 360), "deal in slot order", r.inOrder, r.options.balls,
                   r.options.toCatch);
        DrawCounts(p, QRectF(680, 70, 480, 360), "random deal", r.dealt, r.options.balls,
                   r.options.toCatch);
        DrawPValues(p, QRectF(100, 500, 480, 220), "sub-study p-values, deal in slot order",
                    r.inOrder);
        DrawPValues(p, QRectF(680, 500, 480, 220), "sub-study p-values, random deal", r.dealt);
        p.end();
    }
    QFile written(part);
    // The painting calls return no result, so the outcome is judged by the part file itself:
    // missing or empty means the write failed.
    if (!written.exists() || written.size() == 0) {
        err << "quintarra-sim: cannot write " << file << "\n";
        QFile::remove(part);
        return false;
    }
    // QFile::rename refuses to replace an existing file, so the old picture has to go first. If
    // there is none, the failed removal does not matter.
    QFile::remove(name);
    if (!QFile::rename(part, name)) {
        err << "quintarra-sim: cannot write " << file << ": " << written.errorString().toStdString()
            << "\n";
        QFile::remove(part);
        return false;
    }
    return true;
}

}  // namespace

std::string ReportJson(const StudyReport& r) {
    const StudyOptions& o = r.options;
    // QJsonObject keeps its keys sorted, so the text lists them alphabetically, not in this order.
    // With 1000 draws of which 3 are unfinished, "complete" is 997.
    QJsonObject study{
        {"draws", static_cast<qint64>(o.draws)},
        {"balls", o.balls},
        {"catch", o.toCatch},
        {"seed", static_cast<qint64>(o.seed)},
        {"complete", static_cast<qint64>(o.draws - r.counts.unfinished)},
        {"unfinished", static_cast<qint64>(r.counts.unfinished)},
        {"tabulated", static_cast<qint64>(r.counts.tabulated)},
        {"sub_studies", static_cast<qint64>(r.inOrder.SubStudyDraws() > 0 ? kSubStudies : 0)},
        {"sub_study_draws", static_cast<qint64>(r.inOrder.SubStudyDraws())},
        {"level", kPassLevel},
        {"family_false_alarm", FamilyFalseAlarm(r.dealt.Tests())},
        {"draw_hash_function",
         "FNV-1a 64 over each draw in order: its caught numbers a byte each, "
         "then a zero byte"}};
    study.insert("deals", QJsonArray{Deal("slot order", r.inOrder), Deal("random", r.dealt)});
    return QJsonDocument(study).toJson(QJsonDocument::Indented).toStdString();
}

// An empty name skips that file, and with both empty the result is true. If the plot fails, the
// JSON file already written stays.
bool WriteReportFiles(const StudyReport& r, const ReportFiles& files, std::ostream& err) {
    if (!files.json.empty()) {
        QSaveFile out(QString::fromStdString(files.json));
        const std::string text = ReportJson(r);
        // The order matters: commit puts the finished file in place and is reached only after a
        // full write. On an earlier failure QSaveFile drops its temporary file and a previous
        // report stays as it was.
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()) ||
            !out.commit()) {
            err << "quintarra-sim: cannot write " << files.json << ": "
                << out.errorString().toStdString() << "\n";
            return false;
        }
    }
    return files.plot.empty() || WritePlot(r, files.plot, err);
}
