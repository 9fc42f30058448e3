/*
 * Holds the script that gives the page window.skein: invoke posts a command name and its arguments
 * as JSON text to the host, and listen subscribes to events. The host calls __skeinEvent, which is
 * deliver, to pass an event to the listeners.
 */
#include "app/src/main/shell/bridge.h"

namespace skein {

// A second run returns early, since redefining the locked properties would throw. deliver walks a
// copy of the set, so a handler may unsubscribe during delivery, and catches per handler, so one
// that throws doesn't stop the rest.
const std::string_view bridge_script = R"js((() => {
  'use strict';
  if (window.skein) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.skein;
  const listeners = new Map();
  const errorText = (e) =>
    typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e);

  function invoke(cmd, args) {
    if (!channel) return Promise.reject('the command channel is missing');
    const message = { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
    return channel.postMessage(message).catch((e) => {
      throw errorText(e);
    });
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (e) => handler(e);
    set.add(entry);
    return () => set.delete(entry);
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, 'skein', { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__skeinEvent', { ...fixed, value: deliver });
})();
)js";

}  // namespace skein
