// The `extensions` get, list and unpublish handlers, their options and the group's factory.
#include "commands/extensions/commands.h"

#include <vector>


namespace extensions {

void ExtensionGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EXTENSION_ID", extension_id, "");
}

cli::Outcome ExtensionGetArgs::run(const cli::Context& ctx) const {
  // An ID of "", "." or ".." comes back as an error with no request sent. Other IDs are
  // percent-encoded into one path segment, so "a/b" asks for /v1/extensions/a%2Fb.
  auto r = ctx.client().get<ExtensionDetails>(extension_path(extension_id));
  // The ID is passed along so that a 404 about the extension itself reads "Extension not found:
  // e1", while one saying "org not found" keeps the general prefix.
  if (!r) return cli::failure_for("extension", extension_id, "Failed to get extension", r.error());
  return records::format_record(*r, format.format);
}

void ExtensionListArgs::declare(cli::Declare& d) { d.format(format); }

cli::Outcome ExtensionListArgs::run(const cli::Context& ctx) const {
  // A bare array: no paging, so no hint however long it is.
  auto r = ctx.client().get<std::vector<Extension>>("/v1/extensions");
  // No single ID is involved, so even a 404 keeps this prefix.
  if (!r) return cli::failure("Failed to list extensions", r.error());
  return records::format_output(*r, format.format);
}

void ExtensionUnpublishArgs::declare(cli::Declare& d) { d.positional("EXTENSION_ID", extension_id, ""); }

cli::Outcome ExtensionUnpublishArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(extension_path(extension_id));
  if (!r) return cli::failure_for("extension", extension_id, "Failed to delete extension", r.error());
  // The first argument is stdout, left empty; the confirmation goes to stderr.
  return cli::Outcome::success({}, "Extension deleted\n");
}

}  // namespace extensions

std::unique_ptr<cli::CommandGroup> cli::make_extensions_group() {
  using namespace extensions;
  return cli::group<ExtensionGetArgs, ExtensionListArgs, ExtensionPublishArgs, ExtensionUnpublishArgs>();
}
