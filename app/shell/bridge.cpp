#include "shell/bridge.h"

namespace skein {

const std::string_view bridge_script = R"js((() => {
  'use strict';
  if (window.skein) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.skein;
  const listeners = new Map();
  const errorText = (e) =>
    typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e);

  function call(cmd, args, then) {
    if (!channel) return Promise.reject('the command channel is missing');
    const message = { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
    return channel.postMessage(message).then(then).catch((e) => {
      throw errorText(e);
    });
  }

  const invoke = (cmd, args) => call(cmd, args, unpack);

  // The answer's JSON text itself, for an answer too large to read in one go.
  const invokeJson = (cmd, args) =>
    call(cmd, args, (answer) => {
      if (typeof answer !== 'string' || answer[0] !== 'j') throw 'the answer is no JSON text';
      return answer.slice(1);
    });

  // The shell's answers are one string: "j" and JSON text, or "b" and Base64 bytes.
  function unpack(answer) {
    if (typeof answer !== 'string') throw 'the answer came in a form the page can\'t read';
    if (answer[0] === 'j') return JSON.parse(answer.slice(1));
    const text = atob(answer.slice(1));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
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
  Object.defineProperty(window, 'skein', { ...fixed, value: Object.freeze({ invoke, invokeJson, listen }) });
  Object.defineProperty(window, '__skeinEvent', { ...fixed, value: deliver });
})();
)js";

}  // namespace skein
