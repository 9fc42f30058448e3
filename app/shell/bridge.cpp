/*
 * Holds the script through which the page calls the program and receives its events. A call posts
 * a command with its arguments as JSON text, and the first letter of the answer tells how to read
 * it. An answer in pieces is joined again before it is unpacked, unless the caller of invokeJson
 * takes the pieces as they come. Events travel the other way: deliver looks up the handlers that
 * listen has stored under the event's name and calls each of them.
 */
#include "shell/bridge.h"

namespace skein {

// A second run in the same frame stops at once, as window.skein is already there. The answer
// "p7:2:j[1," means key 7, two further pieces and the first text "j[1,". Both further pieces are
// asked for before that text is handed on, and they are awaited in the order asked. Only the first
// piece carries the "j", so invokeJson strips it once. listen wraps each handler anew, so one
// function registered twice is called twice and each unlisten removes its own entry. deliver walks
// a copy of the set, so handlers may come or go meanwhile, and one that throws doesn't stop the
// rest.
const std::string_view bridge_script = R"js((() => {
  'use strict';
  if (window.skein) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.skein;
  const listeners = new Map();
  const errorText = (e) =>
    typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e);

  function call(cmd, args, read) {
    if (!channel) return Promise.reject('the command channel is missing');
    const message = { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
    return channel.postMessage(message).then(read).catch((e) => {
      throw errorText(e);
    });
  }

  // A large answer comes a piece at a time: "p", the key of its further pieces, ":", their
  // number, ":" and its first piece. Two further ones are asked for ahead of the one handed on,
  // so the program turns the next pieces while the page reads the last and the messages are on
  // their way, and its window never waits for more than two.
  async function pieces(answer, each) {
    if (typeof answer !== 'string' || answer[0] !== 'p') return each(answer);
    const keyEnd = answer.indexOf(':');
    const countEnd = answer.indexOf(':', keyEnd + 1);
    const piece = answer.slice(1, keyEnd);
    let left = Number(answer.slice(keyEnd + 1, countEnd));
    const asked = [];
    const ask = () => {
      if (left-- > 0) asked.push(channel.postMessage({ piece }));
    };
    ask();
    ask();
    each(answer.slice(countEnd + 1));
    while (asked.length) {
      const text = await asked.shift();
      if (typeof text !== 'string') throw 'the answer came in a form the page can\'t read';
      ask();
      each(text);
    }
  }

  async function whole(answer) {
    const parts = [];
    await pieces(answer, (part) => parts.push(part));
    return parts.length === 1 ? parts[0] : parts.join('');
  }

  function jsonText(answer) {
    if (typeof answer !== 'string' || answer[0] !== 'j') throw 'the answer is no JSON text';
    return answer.slice(1);
  }

  const invoke = (cmd, args) => call(cmd, args, async (answer) => unpack(await whole(answer)));

  // The answer's JSON text itself, unread; with `piece`, handed to it piece by piece as it
  // comes, for an answer too large to read in one go (the promise then answers nothing).
  const invokeJson = (cmd, args, piece) =>
    call(cmd, args, async (answer) => {
      if (!piece) return jsonText(await whole(answer));
      let first = true;
      await pieces(answer, (part) => {
        piece(first ? jsonText(part) : part);
        first = false;
      });
      return undefined;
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
