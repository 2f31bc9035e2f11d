#pragma once
// The --report-html file: the run summary as one self-contained page for a person (styles, the timeline
// as inline SVG and the panels' pictures as data URIs, nothing fetched).

#include <string>
#include <vector>

#include "sim/cli/run_summary.h"
#include "sim/pictures/panel_pictures.h"

namespace vsim {

// The stages as a timeline in virtual time with the moments each panel's picture changed, the outcome and
// its cause, the co-processor attempts, the flash written, and every picture of `panels` with its time and the
// one each showed at the end.
std::string run_page_html(const RunSummary& summary, const std::vector<const PanelPictures*>& panels);

} // namespace vsim
