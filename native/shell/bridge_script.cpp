/*
 * Builds the JavaScript that carries calls from the page to the shell and events back. A call is
 * posted as JSON text with the document's token; its reply is parsed, after its pieces are fetched
 * and joined if it is large, and settles the caller's promise. Events go the other way: the page
 * registers a function under a number, and the deliver global looks that number up, provided the
 * token matches.
 */
#include "shell/bridge_script.hpp"

namespace shell {

// Calls are posted as strings but requests for a piece as objects, which is how the receiving side
// tells them apart. Typed arrays and buffers become number lists: invoke('save', new
// Uint8Array([1, 2])) posts "cmd":"save" with "bytes":[1,2].
std::string bridge_script(std::string_view bridge_name) {
  // Spliced unescaped into quoted JavaScript, so it must not hold a quote or a backslash. "APP"
  // gives __APP_IN_SHELL__, __APP_SHELL__ and __APP_SHELL_DELIVER__.
  const std::string name(bridge_name);
  // The handler is captured before any page script runs, so the page cannot swap it out.
  // Replies arrive as JSON text {"ok": bool, "value"|"error": …}, or, for a large reply,
  // {"pieces": id, "count": n}: its text then comes in n pieces.
  return R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.)JS" +
         std::string(kBridgeHandler) + R"JS(;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  // This document's token: the shell ties event listeners to it, and a delivery meant for an
  // earlier document (before a reload) is ignored here, whatever its callback id.
  const page = crypto.randomUUID();
  const callbacks = new Map();
  let nextCallback = 1;
  const asBytes = (value) => {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    return null;
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      const bytes = asBytes(args);
      message = stringify(bytes ? { cmd: String(cmd), bytes, page }
                                : { cmd: String(cmd), args: args === undefined ? {} : args, page });
    } catch (error) {
      return Promise.reject(`invalid arguments for command ${cmd}: ${error && error.message}`);
    }
    return post(message).then(async (text) => {
      let reply = parse(text);
      // A large reply comes in pieces, each taken with a message of its own.
      if (reply.pieces !== undefined) {
        let whole = '';
        for (let i = 0; i < reply.count; i += 1) whole += await post({ piece: reply.pieces });
        reply = parse(whole);
      }
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  };
  const shell = Object.freeze({
    invoke,
    callback(fn) {
      if (typeof fn !== 'function') throw new TypeError('callback expects a function');
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    uncallback(id) {
      callbacks.delete(id);
    },
  });
  const define = (key, value) =>
    Object.defineProperty(window, key, { value, writable: false, configurable: false });
  define('__)JS" + name + R"JS(_IN_SHELL__', true);
  define('__)JS" + name + R"JS(_SHELL__', shell);
  define('__)JS" + name + R"JS(_SHELL_DELIVER__', (to, id, message) => {
    if (to !== page) return;
    const fn = callbacks.get(id);
    if (fn) fn(message);
  });
})();
)JS";
}

}  // namespace shell
