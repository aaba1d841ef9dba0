/*
 * Asks the configured endpoints in order for a release manifest and turns the first one that can
 * be interpreted into an Update, or into nothing when no release applies. makeUpdateChecker
 * gathers the facts of the process, build checks them together with the settings, and
 * checkForUpdate makes the requests and hands the manifest to updateFrom, which selects the
 * release and copies in what download and installation need. Once built, a checker's settings and
 * facts are only read.
 */
#include "update/update_checker.hpp"

#include <array>
#include <utility>

#include "shell/application.hpp"
#include "shell/background_window.hpp"
#include "shell/features.hpp"
#include "shell/launch_arguments.hpp"
#include "update/restart_arguments.hpp"
#include "shell/system.hpp"
#include "text/file_path.hpp"
#include "text/percent_encoding.hpp"
#include "update/installation_value.hpp"
#include "update/package_buffer.hpp"
#include "update/release_manifest.hpp"
#include "update/release_selection.hpp"

namespace qm::update {
namespace {

// The search resumes behind the inserted text, so a value that contains the placeholder itself is
// not expanded again. The text searched for must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// A plus sign is often read as a space in a query, so build metadata needs the escape: "1.2.0+5"
// becomes "1.2.0%2B5".
std::string encodeVersionForUrl(std::string_view canonical) {
  return text::percentEncoded(canonical,
                              [](unsigned char byte) { return byte <= 0x1F || byte == '+' || byte >= 0x7F; });
}

std::string replaceEndpointPlaceholders(std::string url, std::string_view currentVersion, std::string_view target,
                                        std::string_view arch, std::string_view bundleType) {
  // URL normalisation percent-encodes braces in the path but not in the
  // query, so both spellings can be present.
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"current_version", currentVersion},
      {"target", target},
      {"arch", arch},
      {"bundle_type", bundleType},
  }};
  // With target "windows" and version 1.2.0, "/%7B%7Btarget%7D%7D?v={{current_version}}" becomes
  // "/windows?v=1.2.0": this pass fills the path, the next one the query.
  for (const auto& [name, value] : values) replaceAll(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : values) replaceAll(url, "{{" + std::string(name) + "}}", value);
  return url;
}

// Members are initialised in the order the class declares them. target_ reads settings_, not the
// moved-from parameter, so settings_ has to stay declared before it.
UpdateChecker::UpdateChecker(UpdateSettings settings, CheckerFacts facts, HttpClientFactory http, std::string folder)
    : settings_(std::move(settings)),
      facts_(std::move(facts)),
      http_(std::move(http)),
      executableFolder_(std::move(folder)),
      target_(settings_.target.value_or("windows")) {}

// The constructor is private, so code outside the class obtains a checker here, with at least one
// endpoint and a non-empty executable folder.
std::expected<UpdateChecker, UpdateError> UpdateChecker::build(UpdateSettings settings, CheckerFacts facts,
                                                               HttpClientFactory http) {
  if (settings.endpoints.empty()) {
    return std::unexpected(UpdateError{UpdateErrorKind::Settings, std::string(noEndpointsMessage)});
  }
  if (!facts.executablePath) return std::unexpected(UpdateError{UpdateErrorKind::Io, facts.executablePath.error()});
  // The folder is worked out before facts is moved into the checker below.
  std::string folder = text::parentPath(*facts.executablePath);
  if (folder.empty()) return std::unexpected(UpdateError{UpdateErrorKind::Io, std::string(noExtractPathMessage)});
  return UpdateChecker(std::move(settings), std::move(facts), std::move(http), std::move(folder));
}

// An error means the check failed; a successful result holding an empty optional means there is
// nothing to install. Some failures move on to the next endpoint, others end the whole check, as
// noted at each step.
std::expected<std::optional<Update>, UpdateError> UpdateChecker::checkForUpdate() const {
  // Not even the manifest is asked for: the request alone would tell the
  // server of an installation it may not update.
  if (facts_.installerKind && !installerKindUpdatesItself(*facts_.installerKind)) return std::optional<Update>{};
  const HttpHeaders headers = withDefaultAccept(settings_.headers, "application/json");
  const std::string version = encodeVersionForUrl(facts_.currentVersion.text());
  const std::string_view bundleType = facts_.installerKind ? installerKindName(*facts_.installerKind) : "unknown";

  // Holds the latest failure that allowed another endpoint to be tried. It is reported only if no
  // later endpoint supplies a usable manifest.
  std::optional<UpdateError> lastError;
  std::optional<ReleaseManifest> manifest;
  nlohmann::ordered_json rawManifest;
  for (const url::Url& endpoint : settings_.endpoints) {
    // The placeholders are filled in the URL's text, so the result has to be parsed again. A
    // failure here ends the check without trying the remaining endpoints.
    const std::string text = replaceEndpointPlaceholders(endpoint.href(), version, target_, facts_.arch, bundleType);
    auto url = url::Url::parse(text);
    if (!url) return std::unexpected(UpdateError{UpdateErrorKind::Url, url.error().message});

    auto client = http_();
    if (!client) return std::unexpected(UpdateError{UpdateErrorKind::Http, client.error().message});
    // The server decides the size: a body that outgrows the memory left ends
    // the check instead of letting std::bad_alloc cross the HTTP library.
    PackageBuffer body;
    bool outOfMemory = false;
    bool tooLarge = false;
    bool readingBody = false;
    // The sink runs while get is working and reports through the locals it captures by reference.
    // Only a 2xx answer other than 204 has its body read; for the rest the status alone decides.
    const HttpResponseSink sink{[&readingBody](const HttpResponseHead& head) {
                                  readingBody = head.status >= 200 && head.status <= 299 && head.status != 204;
                                  return readingBody ? BodyAction::Read : BodyAction::Skip;
                                },
                                [&body, &outOfMemory, &tooLarge](std::span<const std::uint8_t> chunk) {
                                  // Past the cap nothing more is received: the transfer ends here.
                                  tooLarge = chunk.size() > maxManifestBytes - body.size();
                                  // body never grows past the cap, so the subtraction above cannot
                                  // wrap. With 10 bytes of room left, a chunk of 10 is appended
                                  // and one of 11 sets the flag.
                                  if (tooLarge) return BodyAction::Skip;
                                  outOfMemory = !body.append(chunk);
                                  return outOfMemory ? BodyAction::Skip : BodyAction::Read;
                                }};
    auto head = client->get(*url, headers, sink, redirectScope(settings_.dangerousInsecureTransportProtocol));
    // Once a body was being read, a broken transfer is final. A failure before that, such as a
    // refused connection, lets the next endpoint try.
    if (!head && readingBody) return std::unexpected(UpdateError{UpdateErrorKind::Http, head.error().message});
    if (!head) {
      lastError = UpdateError{UpdateErrorKind::Http, head.error().message};
      continue;
    }
    // Both flags are tested before parsing, because a transfer that was cut short leaves only part
    // of the document in body.
    if (outOfMemory) {
      return std::unexpected(UpdateError{UpdateErrorKind::Io, "out of memory after " + std::to_string(body.size()) +
                                                                  " bytes of the release manifest"});
    }
    if (tooLarge) {
      return std::unexpected(UpdateError{UpdateErrorKind::Manifest, "the release manifest is larger than " +
                                                                        std::to_string(maxManifestBytes) + " bytes"});
    }
    // No content is the server's statement that there is no update, so the remaining endpoints are
    // not asked.
    if (head->status == 204) return std::optional<Update>{};
    // Other statuses leave lastError as it was. If every endpoint answers 404, the loop ends
    // without an error and the result is NoRelease.
    if (head->status < 200 || head->status > 299) continue;

    // Text that cannot be read as a manifest document ends the check, while a document that reads
    // well but fails interpretation below moves on to the next endpoint.
    auto document = readManifestDocument(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!document) return std::unexpected(document.error());
    auto interpreted = interpretManifest(*document, manifestFields());
    if (!interpreted) {
      lastError = interpreted.error();
      continue;
    }
    manifest = std::move(*interpreted);
    // The document is given up only after interpretManifest has read it.
    rawManifest = takeManifestValue(std::move(*document));
    // Clears what an earlier endpoint left behind; otherwise the test after the loop would report
    // that failure despite the manifest found here.
    lastError.reset();
    break;
  }
  if (lastError) return std::unexpected(*lastError);
  if (!manifest) return std::unexpected(UpdateError{UpdateErrorKind::NoRelease, std::string(noValidReleaseMessage)});
  return updateFrom(*manifest, std::move(rawManifest));
}

std::expected<std::optional<Update>, UpdateError> UpdateChecker::updateFrom(const ReleaseManifest& manifest,
                                                                            nlohmann::ordered_json rawManifest) const {
  // No bucket function means no bucket, and manifestFields then does not ask for the rollout field
  // either.
  const std::optional<unsigned> bucket =
      facts_.rolloutBucket ? std::optional(facts_.rolloutBucket(manifest.version)) : std::nullopt;
  auto selected = selectRelease(manifest, facts_.currentVersion, {target_, facts_.arch, facts_.installerKind}, bucket);
  if (!selected) return std::unexpected(selected.error());
  if (!*selected) return std::optional<Update>{};
  // The package address comes from the manifest, not from the configuration, so it is checked here
  // against the same transport setting before an Update can carry it.
  if (auto allowed = checkPackageUrl((*selected)->url, settings_.dangerousInsecureTransportProtocol); !allowed) {
    return std::unexpected(allowed.error());
  }

  // signedFile stays empty here, as the signature has not been verified at this point.
  Update update;
  update.version = manifest.version.text();
  update.currentVersion = facts_.currentVersion.text();
  update.date = manifest.pubDateText;
  update.body = manifest.notes;
  update.downloadUrl = (*selected)->url;
  update.signature = (*selected)->signature;
  update.rawManifest = std::move(rawManifest);
  update.target = target_;
  update.applicationName = facts_.applicationName;
  update.pubkey = settings_.pubkey;
  update.windows = settings_.windows;
  update.headers = settings_.headers;
  update.dangerousInsecureTransportProtocol = settings_.dangerousInsecureTransportProtocol;
  update.arguments = facts_.arguments;
  update.preExitHook = facts_.preExitHook;
  update.windowHidden = facts_.windowHidden;
  update.installerKind = facts_.installerKind;
  return std::optional(std::move(update));
}

// rolloutBucket and windowHidden are left unset; makeUpdateChecker adds them where the build has
// those features.
CheckerFacts checkerFactsFrom(const shell::ApplicationConfig& config, std::vector<std::string> arguments,
                              std::function<void()> preExitHook) {
  CheckerFacts facts;
  facts.currentVersion = config.version;
  facts.installerKind = currentInstallerKind();
  facts.applicationName = config.displayName;
  if (auto path = sys::executablePath()) {
    facts.executablePath = std::move(*path);
  } else {
    // The failure is stored instead of returned, and build later reports it as an Io error.
    facts.executablePath = std::unexpected(path.error().message);
  }
  facts.arguments = std::move(arguments);
  facts.preExitHook = std::move(preExitHook);
  return facts;
}

std::expected<UpdateChecker, UpdateError> makeUpdateChecker(const std::shared_ptr<shell::Application>& app,
                                                            HttpClientFactory http) {
  // A weak handle: the hook must not keep the Application alive by itself.
  auto hook = [weak = std::weak_ptr<shell::Application>(app)] {
    // If the Application is already gone, the hook does nothing.
    if (auto strong = weak.lock()) strong->exitCleanup();
  };
  CheckerFacts facts = checkerFactsFrom(
      app->config(), restartArguments(app->getState<shell::LaunchArguments>().arguments), std::move(hook));
  if constexpr (features::stagedRollout) facts.rolloutBucket = installationBuckets(app->config().identifier);
  if constexpr (features::background) {
    if (const auto* window = app->findState<shell::BackgroundWindow>()) {
      // The flag is loaded at each call, so the answer is the window's state at that moment, not
      // at the time the checker was made.
      facts.windowHidden = [hidden = window->hidden] { return hidden->load(); };
    }
  }
  return UpdateChecker::build(app->getState<UpdateSettings>(), std::move(facts), std::move(http));
}

}  // namespace qm::update
