// What the run records compute for their cells, the list's query and the path of one run.
#include "commands/automations/runs.h"

#include <fmt/core.h>

#include "api/url.h"
#include "commands/automations/runs_commands.h"
#include "records/timestamp.h"

namespace automations::runs {
namespace {

std::string joined(const std::vector<std::string>& pieces) { return records::join(pieces, ","); }

}  // namespace

std::uint64_t TokenUsage::total() const {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (std::uint64_t n : {input_tokens, output_tokens, cache_read_tokens, cache_write_tokens}) {
    sum = n > max - sum ? max : sum + n;
  }
  return sum;
}

std::string trigger_source_cell(const std::optional<TriggerSource>& source) {
  if (!source) return {};
  return fmt::format("{} {}{}", source->kind, source->id, source->available ? "" : " (unavailable)");
}

std::string total_tokens_cell(const std::optional<TokenUsage>& usage) {
  return usage ? std::to_string(usage->total()) : std::string();
}

qv::Result<RunListQuery, std::string> RunListQuery::create(const AutomationRunListArgs& args, std::string project_id) {
  RunListQuery q;
  q.project_id = std::move(project_id);
  q.automation_id = joined(args.automation_id);
  q.status = joined(args.status);
  auto after = records::parse_timestamp(args.created_after.value_or(""), "created-after");
  if (!after) return qv::fail(std::move(after).error());
  auto before = records::parse_timestamp(args.created_before.value_or(""), "created-before");
  if (!before) return qv::fail(std::move(before).error());
  q.created_after = std::move(after).value();
  q.created_before = std::move(before).value();
  q.sort_by = args.sort_by;
  q.sort_order = args.sort_order;
  q.owner_member_id = args.owner_member_id;
  q.limit = args.limit.value_or(cli::kDefaultListLimit);
  q.offset = args.offset.value_or(0);
  return q;
}

std::string run_endpoint(std::string_view run_id) { return "/v1/automations/runs/" + url::encode_path_segment(run_id); }

}  // namespace automations::runs
