/*
 * Builds the page as one string: each section writer appends its HTML to a shared stream in page
 * order, reading the summary and the panels without changing them. Strings from the summary pass
 * through an escaper before they reach the markup, while numbers are formatted directly. The
 * timeline maps virtual seconds to pixels with one scale shared by ticks, stage bars and picture
 * marks. Pictures are read from their files while the page is built, so those files must be
 * complete by then.
 */
#include "sim/cli/run_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim/cli/base64.h"

namespace vsim {
namespace {

// The timeline's geometry in SVG pixels.
constexpr double kLabelWidth = 230;
constexpr double kBarsWidth = 700;
constexpr double kRowHeight = 22;
constexpr double kBarHeight = 14;
constexpr double kAxisHeight = 24;

// The class names here have to match the ones the writers emit, such as failed, done and pictures.
constexpr char kStyle[] = R"(body{font-family:sans-serif;margin:24px;color:#1b1f24;background:#fff}
h1{font-size:22px}h2{font-size:18px;margin-top:28px}
table{border-collapse:collapse}td,th{border:1px solid #c8ced6;padding:3px 8px;text-align:left}th{white-space:nowrap}
.failed{color:#a02020}.done{color:#1f6f2f}
.pictures{display:flex;flex-wrap:wrap;gap:10px}
figure{margin:0}figure img{image-rendering:pixelated;border:1px solid #c8ced6;display:block}
figcaption{font-size:12px;color:#4b525b}
)";

// Works for element text and for attribute values in double quotes; a single quote passes
// unchanged, so attributes filled from this must keep double quotes.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

double seconds(vstm32::Picoseconds t) {
    return static_cast<double>(t) / static_cast<double>(vstm32::kPicosPerSecond);
}

// The format must take exactly one double. The result is cut at 31 characters, the buffer less its
// terminator.
std::string number(double value, const char* format = "%.3f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A tick spacing of 1, 2 or 5 times a power of ten giving at most ten ticks over `span`.
double tick_step(double span) {
    // One decade below the span's own, so span / step lies between 10 and 100. A span of 3 s
    // starts at 0.1: factors 1 and 2 give 30 and 15 intervals, too many, and factor 5 gives 6, so
    // the step is 0.5 s.
    double step = std::pow(10.0, std::floor(std::log10(span)) - 1);
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (span / (step * factor) <= 10)
            return step * factor;
    }
    // Factor 10 already fits apart from rounding, so this repeats the largest step for that edge.
    return step * 10;
}

void write_timeline(std::ostream& out, const RunSummary& summary,
                    const std::vector<const PanelPictures*>& panels) {
    // A stage may end after the summary's virtual time; the span grows to the latest end so that
    // its bar stays inside the drawing.
    double span = seconds(summary.virtual_time);
    for (const UpdateReport::StageTime& stage : summary.stages)
        span = std::max(span, seconds(stage.end));
    // An empty run would have a span of zero, which breaks both the logarithm in tick_step and the
    // division in x_of.
    span = std::max(span, 1e-3);
    // With a span of 10 s, t = 5 lands at 230 + 0.5 * 700 = 580.
    auto x_of = [span](double t) { return kLabelWidth + t / span * kBarsWidth; };
    // Row count for the height: one per stage and one per panel that showed something. It must
    // follow the same rule as the drawing loops below, or the last rows fall outside the SVG.
    size_t rows = summary.stages.size();
    for (const PanelPictures* panel : panels)
        rows += panel->shown().empty() ? 0 : 1;
    double height = kAxisHeight + static_cast<double>(rows) * kRowHeight + 6;
    out << "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << kLabelWidth + kBarsWidth + 30 << "\" height=\"" << height
        << "\" font-size=\"12\" fill=\"#1b1f24\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#f4f6f8\"/>\n";
    double step = tick_step(span);
    // The small tolerance keeps the tick at the very end of the span when repeated addition of
    // step has drifted slightly above it.
    for (double t = 0; t <= span + step * 1e-9; t += step) {
        out << "<line x1=\"" << x_of(t) << "\" y1=\"" << kAxisHeight - 6 << "\" x2=\"" << x_of(t)
            << "\" y2=\"" << height << "\" stroke=\"#d5dae0\"/>"
            << "<text x=\"" << x_of(t) << "\" y=\"" << kAxisHeight - 10 << "\" text-anchor=\"middle\">"
            << number(t, "%g") << " s</text>\n";
    }
    // Stages and panels share this running offset, so panel rows follow directly below the last
    // stage.
    double y = kAxisHeight;
    for (const UpdateReport::StageTime& stage : summary.stages) {
        double start = seconds(stage.start);
        double end = seconds(stage.end);
        // The label is right-aligned 8 pixels before the bars. A bar is at least 2 pixels wide, so
        // a stage too short for the scale can still be seen and hovered for its exact times in the
        // title.
        out << "<text x=\"" << kLabelWidth - 8 << "\" y=\"" << y + kBarHeight - 2 << "\" text-anchor=\"end\">"
            << stage.stage << " " << escaped(stage.name) << "</text>"
            << "<rect class=\"stage\" x=\"" << x_of(start) << "\" y=\"" << y << "\" width=\""
            << std::max(2.0, x_of(end) - x_of(start)) << "\" height=\"" << kBarHeight
            << "\" fill=\"#2f6fb0\" shape-rendering=\"crispEdges\"><title>" << escaped(stage.name) << ": "
            << number(start) << " s to " << number(end) << " s (" << number(end - start)
            << " s)</title></rect>\n";
        y += kRowHeight;
    }
    for (const PanelPictures* panel : panels) {
        // No row and no advance of y, in step with the row count above.
        if (panel->shown().empty())
            continue;
        out << "<text x=\"" << kLabelWidth - 8 << "\" y=\"" << y + kBarHeight - 2 << "\" text-anchor=\"end\">"
            << escaped(panel->panel()) << " panel pictures</text>";
        // Each mark is one pixel wide at the moment the picture appeared; pictures close together
        // in time may overlap here but stay separate in the picture list.
        for (const ShownPicture& picture : panel->shown()) {
            out << "<rect x=\"" << x_of(seconds(picture.at)) << "\" y=\"" << y << "\" width=\"1\" height=\""
                << kBarHeight << "\" fill=\"#c05020\"/>";
        }
        out << "\n";
        y += kRowHeight;
    }
    out << "</svg>\n";
}

void write_outcome(std::ostream& out, const RunSummary& summary) {
    // The colour follows the exit status, not the outcome text: only status 0 is shown as done.
    out << "<h1>vantrel-sim run: <span class=\"" << (summary.exit_status == 0 ? "done" : "failed") << "\">"
        << escaped(summary.outcome) << "</span></h1>\n<table>\n"
        << "<tr><th>exit status</th><td>" << summary.exit_status << "</td></tr>\n";
    if (!summary.cause.empty())
        out << "<tr><th>cause</th><td class=\"failed\">" << escaped(summary.cause) << "</td></tr>\n";
    out << "<tr><th>final status</th><td>" << escaped(summary.final_status) << "</td></tr>\n"
        << "<tr><th>virtual time</th><td>" << number(seconds(summary.virtual_time)) << " s</td></tr>\n"
        << "<tr><th>wall time</th><td>" << number(summary.wall_seconds) << " s</td></tr>\n"
        << "<tr><th>heap</th><td>" << summary.heap_total << " bytes, at least " << summary.heap_min_free
        << " free</td></tr>\n</table>\n";
}

void write_stage_table(std::ostream& out, const RunSummary& summary) {
    out << "<table>\n<tr><th>stage</th><th>name</th><th>start</th><th>end</th><th>duration</th></tr>\n";
    for (const UpdateReport::StageTime& stage : summary.stages) {
        out << "<tr><td>" << stage.stage << "</td><td>" << escaped(stage.name) << "</td><td>"
            << number(seconds(stage.start)) << " s</td><td>" << number(seconds(stage.end)) << " s</td><td>"
            << number(seconds(stage.end - stage.start)) << " s</td></tr>\n";
    }
    out << "</table>\n";
}

void write_coprocessor(std::ostream& out, const RunSummary& summary) {
    out << "<h2>Co-processor</h2>\n";
    // The list opens only when there are attempts, and the check after the loop closes it under
    // the same condition, so the tags stay balanced.
    if (summary.coprocessor_attempt_rates.empty())
        out << "<p>No attempt.</p>\n";
    else
        out << "<p>Attempts at:</p>\n<ol>\n";
    for (uint32_t rate : summary.coprocessor_attempt_rates)
        out << "<li>" << rate << " baud</li>\n";
    if (!summary.coprocessor_attempt_rates.empty())
        out << "</ol>\n";
    // Attempts without any image leave the section at the list of rates, with no empty table.
    if (summary.coprocessor_images.empty())
        return;
    out << "<table>\n<tr><th>image</th><th>slot</th><th>bytes</th><th>rate</th><th>installed</th></tr>\n";
    for (const CoprocessorImage& image : summary.coprocessor_images) {
        out << "<tr><td>" << escaped(image.type) << "</td><td>" << escaped(image.slot) << "</td><td>"
            << image.bytes << "</td><td>" << image.rate << " baud</td><td>"
            << (image.installed ? "yes" : "no") << "</td></tr>\n";
    }
    out << "</table>\n";
}

void write_flash(std::ostream& out, const RunSummary& summary) {
    out << "<h2>Flash</h2>\n<ul>\n";
    for (const FlashRange& range : summary.flash_erased) {
        // The end address is exclusive, so the byte count is simply end minus start: 0x08000000 to
        // 0x08002000 is 8192 bytes.
        char text[64];
        std::snprintf(text, sizeof text, "0x%08X to 0x%08X", static_cast<unsigned>(range.start),
                      static_cast<unsigned>(range.end));
        out << "<li>erased and written " << text << " (" << range.end - range.start << " bytes)</li>\n";
    }
    for (const std::string& line : summary.dfu_skipped)
        out << "<li>" << escaped(line) << "</li>\n";
    // Needs both lists empty: a run that only skipped something shows the skipped lines instead.
    if (summary.flash_erased.empty() && summary.dfu_skipped.empty())
        out << "<li>nothing written</li>\n";
    out << "</ul>\n";
}

// What the models remarked on: on a sound run there is nothing here.
void write_remarks(std::ostream& out, const RunSummary& summary) {
    out << "<h2>Model remarks</h2>\n";
    if (summary.remarks.empty()) {
        out << "<p>None.</p>\n";
        return;
    }
    out << "<ul>\n";
    for (const std::string& remark : summary.remarks)
        out << "<li>" << escaped(remark) << "</li>\n";
    out << "</ul>\n";
}

// Reads the whole file in binary mode, so no byte is translated on the way. The media type is
// fixed, so the file has to be a PNG. A file that cannot be opened raises no error here and gives
// no bytes to encode.
std::string data_uri(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return "data:image/png;base64," + base64_of(bytes);
}

void write_figure(std::ostream& out, const std::string& panel, const std::filesystem::path& file,
                  const std::string& caption) {
    out << "<figure><img src=\"" << data_uri(file) << "\" alt=\"" << escaped(panel) << " " << escaped(caption)
        << "\"><figcaption>" << escaped(caption) << "</figcaption></figure>\n";
}

// Every picture the panel showed in order, and what it showed when the run ended.
void write_pictures(std::ostream& out, const PanelPictures& panel, vstm32::Picoseconds end) {
    out << "<h2>Pictures of the " << escaped(panel.panel()) << " panel</h2>\n<div class=\"pictures\">\n";
    // Captions number the pictures from 1 and give microseconds, so that pictures shown within the
    // same millisecond can still be told apart.
    unsigned count = 0;
    for (const ShownPicture& picture : panel.shown())
        write_figure(out, panel.panel(), picture.file,
                     std::to_string(++count) + ": " + number(seconds(picture.at), "%.6f") + " s");
    // Written even when the panel showed no picture during the run, so last_path() is read for
    // every panel passed in.
    write_figure(out, panel.panel(), panel.last_path(), "at the end: " + number(seconds(end)) + " s");
    out << "</div>\n";
}

} // namespace

std::string run_page_html(const RunSummary& summary, const std::vector<const PanelPictures*>& panels) {
    std::ostringstream out;
    // The style text is inserted as it stands, since escaping would alter its characters; the
    // outcome in the title is escaped like any other text.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>vantrel-sim run: " << escaped(summary.outcome) << "</title>\n<style>\n"
        << kStyle << "</style>\n</head>\n<body>\n";
    write_outcome(out, summary);
    out << "<h2>Stages</h2>\n";
    write_timeline(out, summary, panels);
    write_stage_table(out, summary);
    write_coprocessor(out, summary);
    write_flash(out, summary);
    write_remarks(out, summary);
    // The pictures come last, as their inlined data makes up the bulk of a page with many of them.
    // The whole page is held in memory until it is returned.
    for (const PanelPictures* panel : panels)
        write_pictures(out, *panel, summary.virtual_time);
    out << "</body>\n</html>\n";
    return out.str();
}

} // namespace vsim
