/*
 * Answers the web view's permission requests and state queries from the remembered answers, and
 * asks the user in a bar when those do not decide. onRequest() puts an undecided request into
 * waiting_, and the bar shows the front of that queue. answer() records the choice, settles the
 * front request and then judges the rest again, since one answer can decide several. A committed
 * load or the destructor denies whatever is still queued.
 */
#include "platform/gtk/permission_prompt.hpp"

#include <utility>

#include "platform/gtk/notification_bar.hpp"
#include "platform/gtk/permission_policy.hpp"

namespace qm::platform::gtk {

namespace {

// The cast drops the handler's type, so the compiler cannot check it against the signal: its
// parameters and return type must match the signal's, with the data pointer last.
template <typename F>
void connect(gpointer instance, const char* signal, F* handler, gpointer data) {
  g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

// The permissions a request asks for; empty for a kind this window never
// grants (screen capture, pointer lock, media keys, storage access, plugin
// installation).
std::vector<Permission> requestedPermissions(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Permission::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Permission::geolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {Permission::clipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture comes as the same request type as camera and microphone, so it is sorted out
    // first; the empty list makes decidePermission() deny it.
    if (webkit_user_media_permission_is_for_display_device(media) != FALSE) return {};
    std::vector<Permission> wanted;
    if (webkit_user_media_permission_is_for_video_device(media) != FALSE) wanted.push_back(Permission::camera);
    if (webkit_user_media_permission_is_for_audio_device(media) != FALSE) wanted.push_back(Permission::microphone);
    return wanted;
  }
  return {};
}

}  // namespace

// The view is held by a reference but the context is not, so the context must outlive this object:
// the destructor still disconnects from it.
PermissionPrompts::PermissionPrompts(WebKitWebContext* context, WebKitWebView* view,
                                     const std::filesystem::path& profileFolder, std::vector<std::string> serviceHosts)
    : context_(context),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      hosts_(std::move(serviceHosts)),
      store_(PermissionStore::load(profileFolder / permissionFileName)) {
  connect(view_.get(), "permission-request", &PermissionPrompts::onRequest, this);
  connect(view_.get(), "query-permission-state", &PermissionPrompts::onQuery, this);
  connect(view_.get(), "load-changed", &PermissionPrompts::onLoadChanged, this);
  connect(context_, "initialize-notification-permissions", &PermissionPrompts::onInitializeNotifications, this);
}

GtkWidget* PermissionPrompts::bar() {
  if (bar_) return bar_.get();
  NotificationBar bar = makeNotificationBar(GTK_ALIGN_START);
  bar_ = std::move(bar.frame);
  label_ = bar.label;
  gtk_label_set_line_wrap(label_, TRUE);
  gtk_label_set_max_width_chars(label_, 70);
  // Alt+D and Alt+A answer from the keyboard.
  GtkWidget* deny = deny_ = gtk_button_new_with_mnemonic("_Deny");
  GtkWidget* allow = allow_ = gtk_button_new_with_mnemonic("_Allow");
  gtk_style_context_add_class(gtk_widget_get_style_context(allow), "suggested-action");
  g_signal_connect_swapped(
      deny, "clicked", reinterpret_cast<GCallback>(+[](PermissionPrompts* self) { self->answer(Answer::deny); }), this);
  g_signal_connect_swapped(allow, "clicked",
                           reinterpret_cast<GCallback>(+[](PermissionPrompts* self) { self->answer(Answer::allow); }),
                           this);
  // Packed from the end, so Allow, packed first, stands outermost with Deny beside it.
  gtk_box_pack_end(bar.row, allow, FALSE, FALSE, 0);
  gtk_box_pack_end(bar.row, deny, FALSE, FALSE, 0);
  gtk_widget_show_all(GTK_WIDGET(bar.row));
  return bar_.get();
}

PermissionPrompts::~PermissionPrompts() {
  // The timer and the signals hold a plain pointer to this object, so they must be gone before its
  // members are.
  if (inputTimer_ != 0) g_source_remove(inputTimer_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(context_, this);
  denyAllWaiting();
}

gboolean PermissionPrompts::onRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto& self = *static_cast<PermissionPrompts*>(data);
  // The engine names no origin here. The top-level document is the
  // service's (the navigation rule sees to that); the engine keeps requests
  // of frames from other origins away unless the service's page delegates
  // the permission to them, as the Permissions Policy has it.
  const char* page = webkit_web_view_get_uri(view);
  const auto origin = serviceOrigin(page != nullptr ? page : "", self.hosts_);
  std::vector<Permission> permissions = requestedPermissions(request);
  switch (decidePermission(self.store_, origin, permissions)) {
    case PermissionVerdict::allow: webkit_permission_request_allow(request); return TRUE;
    case PermissionVerdict::deny: webkit_permission_request_deny(request); return TRUE;
    case PermissionVerdict::ask: break;
  }
  // The request is answered after this handler returns, so a reference keeps it alive until then.
  // An ask verdict implies an origin, as decidePermission() denies without one.
  self.waiting_.push_back(Waiting{GObjectPtr<WebKitPermissionRequest>(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))),
                                  *origin, std::move(permissions)});
  // With more in the queue the bar already shows an earlier request, and showing that again would
  // restart the hold on its buttons.
  if (self.waiting_.size() == 1) self.showFirst();
  return TRUE;
}

gboolean PermissionPrompts::onQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  auto& self = *static_cast<PermissionPrompts*>(data);
  const auto permission = permissionNamed(webkit_permission_state_query_get_name(query));
  if (!permission) return FALSE;  // the engine's own answer
  WebKitSecurityOrigin* securityOrigin = webkit_permission_state_query_get_security_origin(query);
  GCharPtr text(securityOrigin != nullptr ? webkit_security_origin_to_string(securityOrigin) : nullptr);
  const auto origin = serviceOrigin(text ? text.get() : "", self.hosts_);
  // A query names one permission and is judged on that alone. An undecided one is reported as a
  // prompt state without opening the bar.
  const Permission asked[] = {*permission};
  switch (decidePermission(self.store_, origin, asked)) {
    case PermissionVerdict::allow: webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED); break;
    case PermissionVerdict::deny: webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED); break;
    case PermissionVerdict::ask: webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT); break;
  }
  return TRUE;
}

void PermissionPrompts::onInitializeNotifications(WebKitWebContext*, gpointer self) {
  static_cast<PermissionPrompts*>(self)->initializeNotificationPermissions();
}

void PermissionPrompts::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A request belongs to the document that made it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PermissionPrompts*>(self)->denyAllWaiting();
}

void PermissionPrompts::initializeNotificationPermissions() {
  // Tells the engine the remembered answers, so Notification.permission says
  // them and asking again gets them without a prompt.
  const auto originList = [](const std::vector<std::string>& origins) {
    GList* list = nullptr;
    // The list holds a new reference to each origin until g_list_free_full() gives it back after
    // the call. No origins leave the list null, which is GLib's empty list.
    for (const auto& origin : origins) list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
  };
  GList* allowed = originList(store_.origins(Permission::notifications, Answer::allow));
  GList* denied = originList(store_.origins(Permission::notifications, Answer::deny));
  webkit_web_context_initialize_notification_permissions(context_, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void PermissionPrompts::showFirst() {
  GtkWidget* shown = bar();
  if (waiting_.empty()) {
    gtk_widget_hide(shown);
    return;
  }
  const Waiting& first = waiting_.front();
  gtk_label_set_text(label_, permissionPromptText(first.origin, first.permissions).c_str());
  holdInput();
  gtk_widget_show(shown);
}

void PermissionPrompts::holdInput() {
  // Insensitive buttons take neither clicks nor their mnemonics.
  gtk_widget_set_sensitive(deny_, FALSE);
  gtk_widget_set_sensitive(allow_, FALSE);
  // The hold starts afresh for each request shown. If one shown at 0 ms is denied by a navigation
  // and another is shown at 300 ms, the old timer would free the buttons at 500 ms, after only
  // 200; restarted, it frees them at 800 ms.
  if (inputTimer_ != 0) g_source_remove(inputTimer_);
  inputTimer_ = g_timeout_add(
      inputDelayMilliseconds,
      [](gpointer data) {
        auto* self = static_cast<PermissionPrompts*>(data);
        // Cleared as the source ends, so that neither holdInput() nor the destructor removes it a
        // second time.
        self->inputTimer_ = 0;
        gtk_widget_set_sensitive(self->deny_, TRUE);
        gtk_widget_set_sensitive(self->allow_, TRUE);
        return G_SOURCE_REMOVE;
      },
      this);
}

void PermissionPrompts::answer(Answer answer) {
  if (waiting_.empty()) return;
  Waiting first = std::move(waiting_.front());
  waiting_.pop_front();
  bool notifications = false;
  for (Permission permission : first.permissions) {
    // Not written to disk is still the answer for this run.
    (void)store_.remember(first.origin, permission, answer);
    notifications = notifications || permission == Permission::notifications;
  }
  // The lists are sent again only when the answer covered notifications, and before the request
  // itself is settled.
  if (notifications) initializeNotificationPermissions();
  if (answer == Answer::allow) {
    webkit_permission_request_allow(first.request.get());
  } else {
    webkit_permission_request_deny(first.request.get());
  }
  // Requests that wait for what was just answered need no prompt of their own.
  std::deque<Waiting> still;
  // Once camera alone is allowed, a queued camera request is allowed here, while one for camera
  // and microphone still needs the user and keeps its place in the order.
  for (auto& waiting : waiting_) {
    switch (decidePermission(store_, waiting.origin, waiting.permissions)) {
      case PermissionVerdict::allow: webkit_permission_request_allow(waiting.request.get()); break;
      case PermissionVerdict::deny: webkit_permission_request_deny(waiting.request.get()); break;
      case PermissionVerdict::ask: still.push_back(std::move(waiting)); break;
    }
  }
  waiting_ = std::move(still);
  // Holds the buttons again for the next request, so a double click on Allow answers one prompt
  // and not two.
  showFirst();
}

void PermissionPrompts::denyAllWaiting() {
  // The store is left alone, so a later request for the same permissions is put to the user again.
  for (auto& waiting : waiting_) webkit_permission_request_deny(waiting.request.get());
  waiting_.clear();
  // bar_ is tested directly because bar() would build the widgets just to hide them.
  if (bar_) gtk_widget_hide(bar_.get());
}

}  // namespace qm::platform::gtk
