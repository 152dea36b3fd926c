#pragma once
// GET /: ZYCHART's page of the runs stored, with the chart's choices from
// the query, and a few lines of script that keep it live.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace serve {

// The query of the page: group=label|host (each label's or host's runs as
// one series), baseline=LABEL (every figure in percent of that label's
// median), by=label|host (only the latest run of each), last=N (the N
// latest of each program), program=ZYDISK|ZYDT|SYSTEM (that program only).
using Query = std::multimap<std::string, std::string>;

struct PageChoices {
  std::string group, by, baseline, program;
  std::size_t last = 0;
};

// False with the reason when the query asks for what the page cannot show.
bool read_page_query(const Query& query, PageChoices& choices, std::string& reason);

// Each stored run in turn: its id and its document.
using EachDocument = std::function<void(std::int64_t id, std::string_view document)>;

// The page of the runs `documents` hands over. It asks the service every
// few seconds for a run stored after the newest it shows, and reloads
// itself when one came.
std::string runs_page(const PageChoices& choices, const std::function<void(const EachDocument&)>& documents);

}  // namespace serve
