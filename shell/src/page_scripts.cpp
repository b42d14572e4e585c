/*
 * Builds the scripts injected into each page. The bridge gives the page an invoke function over
 * the WebKit script message handler. A drag-region script turns mouse presses into window
 * commands, and a link script sends new-window links to the system opener. The drag and link
 * scripts call through the bridge's global and do nothing when it is absent, so the bridge must
 * run first.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace shell {

std::string js_string(std::string_view text) {
  // ensure_ascii escapes every non-ASCII character, and invalid UTF-8 is replaced instead of
  // throwing, so any input yields a quoted literal that JavaScript also accepts; for example a"b
  // becomes "a\"b".
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

namespace {

// Placeholders @TOKEN@, @ORIGIN@, @LABEL@ and @HANDLER@ are replaced by string literals.
constexpr std::string_view kBridge = R"JS((function () {
  if (window.location.protocol + '//' + window.location.host !== @ORIGIN@) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@HANDLER@];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = @TOKEN@;
  var callbacks = new Map();
  var listeners = new Map();

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        message = JSON.stringify({ token: token, cmd: String(cmd), args: args === undefined ? {} : args, options: options });
      } catch (error) {
        reject(error);
        return;
      }
      post(message).then(function (reply) {
        var answer = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, 'err')) reject(new Error(answer.err));
        else resolve(answer.ok);
      }, reject);
    }).then(function (result) {
      if (cmd === 'plugin:event|listen' && args && typeof args.event === 'string') {
        if (!listeners.has(args.event)) listeners.set(args.event, new Map());
        listeners.get(args.event).set(result, args.handler);
      }
      return result;
    });
  }

  function transformCallback(callback, once) {
    var id = crypto.getRandomValues(new Uint32Array(1))[0];
    callbacks.set(id, { fn: callback, once: !!once });
    return id;
  }

  function unregisterListener(event, eventId) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    var handler = forEvent.get(eventId);
    forEvent.delete(eventId);
    if (handler !== undefined) callbacks.delete(handler);
  }

  function deliver(handler, event) {
    var forEvent = listeners.get(event.event);
    if (!forEvent || forEvent.get(event.id) !== handler) return;
    var entry = callbacks.get(handler);
    if (!entry) return;
    if (entry.once) callbacks.delete(handler);
    entry.fn(event);
  }

  var label = @LABEL@;
  // The globals stay in place, but their objects are open: page code may
  // wrap invoke (the injected scripts look it up on every call).
  var define = function (name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, configurable: false, enumerable: false });
  };
  define('__VELVO_IPC__', Object.freeze({ deliver: deliver }));
  define('__VELVO_INTERNALS__', {
    invoke: invoke,
    transformCallback: transformCallback,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: label }),
      currentWebview: Object.freeze({ windowLabel: label, label: label })
    })
  });
  define('__VELVO_EVENT_PLUGIN_INTERNALS__', { unregisterListener: unregisterListener });
  define('__VELVO__', {});
})();
)JS";

// On a left press in a drag region, a single click starts a window drag and is kept from the page,
// and a double click toggles maximize. A bare or "true" attribute counts only on the clicked
// element itself, "deep" also covers its descendants, and "false" stops the search. An interactive
// or tabbable element met first ends the search as no region.
constexpr std::string_view kDragRegion = R"JS((function () {
  if (!window.__VELVO_INTERNALS__) return;
  var CLICKABLE = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  var ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
  var ATTR = 'data-velvo-drag-region';

  function clickable(el) {
    if (CLICKABLE.indexOf(el.tagName) >= 0) return true;
    if (el.hasAttribute('contenteditable') && el.getAttribute('contenteditable') !== 'false') return true;
    if (el.hasAttribute('tabindex') && el.getAttribute('tabindex') !== '-1') return true;
    var role = el.getAttribute('role');
    return role !== null && ROLES.indexOf(role) >= 0;
  }

  // Walks the composed path from the target upward; the first element that
  // decides wins.
  function onDragRegion(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!(el instanceof Element)) continue;
      if (el.hasAttribute(ATTR)) {
        var value = el.getAttribute(ATTR);
        if (value === '' || value === 'true') {
          if (i === 0) return true;
          continue;
        }
        if (value === 'deep') return true;
        if (value === 'false') return false;
        continue;
      }
      if (clickable(el)) return false;
    }
    return false;
  }

  function send(cmd) {
    window.__VELVO_INTERNALS__.invoke(cmd).catch(function () {});
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!onDragRegion(event)) return;
    if (event.detail === 1) {
      event.preventDefault();
      event.stopImmediatePropagation();
      send('plugin:window|start_dragging');
    } else {
      send('plugin:window|internal_toggle_maximize');
    }
  }, true);
})();
)JS";

// Left clicks on anchors that open elsewhere (target _blank, or with Ctrl or Shift) and point at
// http, https, mailto or tel go to the opener command instead of navigating. Clicks the page
// already handled, or made with Meta or Alt, are left alone. The anchor is found through the
// composed path, so links inside shadow roots count too.
constexpr std::string_view kLinkClick = R"JS((function () {
  if (!window.__VELVO_INTERNALS__) return;
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el instanceof Element && el.tagName === 'A') { anchor = el; break; }
    }
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(anchor.href); } catch (error) { return; }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__VELVO_INTERNALS__.invoke('plugin:opener|open_url', { url: url.toString() }).catch(function (error) {
      console.error('[desktop] could not open link', error);
    });
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder
  // cannot loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The bridge runs only when the page origin equals the given origin and the named message handler
// exists. Each invoke posts JSON with the token, command, arguments and options, and resolves with
// the reply's ok value or rejects with its err. Listener ids are kept per event, so deliver calls
// a callback only while its id still maps to it.
std::string bridge_script(std::string_view token, std::string_view origin, std::string_view window_label) {
  std::string script(kBridge);
  replace_all(script, "@TOKEN@", js_string(token));
  replace_all(script, "@ORIGIN@", js_string(origin));
  replace_all(script, "@LABEL@", js_string(window_label));
  replace_all(script, "@HANDLER@", js_string(kMessageHandler));
  return script;
}

// Both return copies of fixed scripts; unlike the bridge, they take no values.
std::string drag_region_script() { return std::string(kDragRegion); }
std::string link_click_script() { return std::string(kLinkClick); }

}  // namespace shell
