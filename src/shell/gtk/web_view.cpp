// The web view that holds our page: its settings, the script with the
// system's facts, and the guards that keep it on our page.

#include "shell/gtk/web_view.hpp"

#include <string>
#include <string_view>

#include "common/log.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/os_facts.hpp"

namespace olix::shell::gtk {

namespace {

// The page lives hidden most of the time, and what it does meanwhile (the
// history read again after a copy, the tray's flash) must be done by the time
// the strip is shown: its timers are not stretched while the window is hidden.
void keep_timers_on_time(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) ==
            "HiddenPageDOMTimerThrottling") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_page_uri(uri)) {
        return FALSE;
    }
    log::info(log::target_app, std::string("refused to navigate to ") + (uri ? uri : "(none)"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // the page never gets a second view
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    log::error(log::target_app, "the page's web process ended (reason " +
                                    std::to_string(static_cast<int>(reason)) + ")");
}

}  // namespace

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* messages,
                             const PageSettings& page, bool live_screen) {
    // The system's facts and the page's settings are there before the page's
    // first script; a user script is not bound by the page's policy, and only
    // our own page gets it.
    const std::string facts = os_facts_script(live_screen) + page_settings_script(page);
    const char* const our_pages[] = {"olix://localhost/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(facts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, our_pages, nullptr);
    webkit_user_content_manager_add_script(messages, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // One page that never navigates and draws no 3D: nothing to keep for
    // going back, no GL context for WebGL.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    keep_timers_on_time(settings);
    // The capture sound plays without a click or key in the page: the engine's
    // default policy refuses such media. The view only ever holds our page.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // The floating view is sunk by the window it is added to.
    WebKitWebView* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", messages,
                     "settings", settings, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(&on_create), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated),
                     nullptr);
    return view;
}

}  // namespace olix::shell::gtk
