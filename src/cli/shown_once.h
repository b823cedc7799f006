// The add command of a token whose secret only its create reply holds (records::CreatedWithSecret):
// the secret is shown once, with the note to save it, or the line on how to delete a token that
// came without one.
//
//   constexpr cli::SecretToken kSiteToken{"Site token", "site-tokens", "Failed to create site token"};
//   return cli::add_shown_once<CreatedSiteToken>(ctx, "/v1/site-tokens", request, format.format, kSiteToken);
#pragma once

#include <string_view>

#include "cli/context.h"
#include "cli/kit.h"
#include "cli/message.h"
#include "output.h"
#include "records/records.h"

namespace cli {

// The words of a token group's lines.
struct SecretToken {
  std::string_view kind;            // "Site token", as its lines name one
  std::string_view group;           // "site-tokens", the group that deletes it
  std::string_view create_failure;  // "Failed to create site token"
};

template <class Created, class Request>
Outcome add_shown_once(const Context& ctx, std::string_view collection, const Request& request, output::Format format,
                       const SecretToken& words) {
  auto created = ctx.client().post<Created>(collection, request);
  if (!created) return failure(words.create_failure, created.error());
  if (created->token.empty()) return secret_missing(words.kind, words.group, created->record.id);
  Outcome shown = records::format_record(*created, format);
  note_secret_shown_once(shown, words.kind, words.group, created->record.id);
  return shown;
}

}  // namespace cli
