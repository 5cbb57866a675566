// Injected into the page's own documents (the top frame, the page's
// directory) at document start: gives the page the same window.Android
// object that it finds in the shell's Android edition.
(function () {
  'use strict';

  // Made afresh for each run and held only here: the shell answers calls
  // and relays messages that carry it, so a frame of another origin, which
  // cannot reach this closure, gets nothing from the shell.
  var CAPABILITY = '@KORVEL_CAPABILITY@';
  // Taken before any script of the page runs, so that the calls go where
  // the engine delivers them.
  var prompt = window.prompt;
  var apply = Reflect.apply;
  var indexOf = String.prototype.indexOf;
  var handler = null;
  var post = null;
  try {
    handler = (window.webkit && window.webkit.messageHandlers &&
               window.webkit.messageHandlers.kvl) || null;
    post = handler && handler.postMessage;
  } catch (e) {
    handler = null;
  }
  var alert = window.alert;
  var confirm = window.confirm;
  var SEP = '\u0001';
  // The engine passes prompt texts and answers NUL-terminated, so NUL is
  // written as DLE "0", the separator U+0001 inside a text as DLE "1" and
  // DLE itself as DLE DLE, both ways; each side undoes the other's escapes.
  var UNESCAPE = /\u0010([01\u0010])/g;
  var UNESCAPED = { '0': '\u0000', '1': '\u0001', '\u0010': '\u0010' };

  function text(v) {
    return (v === null || v === undefined) ? '' : String(v);
  }

  function has(t, c) {
    return apply(indexOf, t, [c]) >= 0;
  }

  function framed(v) {
    var t = text(v);
    // Three plain searches: a pattern search takes far longer over a large
    // argument, and most have none of these.
    if (!has(t, '\u0010') && !has(t, '\u0000') && !has(t, '\u0001')) return t;
    return t.replace(/\u0010/g, '\u0010\u0010').replace(/\u0000/g, '\u00100')
        .replace(/\u0001/g, '\u00101');
  }

  var then = Promise.prototype.then;
  var slice = String.prototype.slice;
  var toNumber = Number;

  // A small answer comes back as the text of the message's reply, which
  // the engine passes as its error: the id, U+0001, then the answer. An
  // error of the engine's own has no U+0001 and is no answer.
  function answered(e) {
    var m = e && e.message;
    if (typeof m !== 'string') return;
    var i = apply(indexOf, m, [SEP]);
    if (i > 0) window.__nativeDone(toNumber(apply(slice, m, [0, i])), apply(slice, m, [i + 1]));
  }

  function ignore() {}

  function send(o) {
    if (!handler || typeof post !== 'function') return;
    var sent = apply(post, handler, [o]);
    if (sent && typeof sent === 'object') apply(then, sent, [ignore, answered]);
  }

  // Synchronous call: the shell answers the prompt without showing a panel.
  function sync(name) {
    var t = 'kvl:' + CAPABILITY + framed(name);
    for (var i = 1; i < arguments.length; i++) t += SEP + framed(arguments[i]);
    var r = apply(prompt, window, [t]);
    // The shell answers every call, if only with ''; no answer means it went
    // away (or the engine refused the prompt, as while a page unloads), and
    // the call may not have been made: never pass that off as a result.
    if (r === null || r === undefined) throw new Error('Android.' + name + ': the shell did not answer');
    r = String(r);
    // Answers come back with the same escapes.
    if (r.indexOf('\u0010') < 0) return r;
    return r.replace(UNESCAPE, function (m, c) { return UNESCAPED[c]; });
  }

  function syncBool() {
    return apply(sync, null, arguments) === '1';
  }

  function syncInt() {
    var n = parseInt(apply(sync, null, arguments), 10);
    return isNaN(n) ? 0 : n;
  }

  var ANSWER = { text: sync, bool: syncBool, int: syncInt };
  var defineProperty = Object.defineProperty;

  // A command's method: each parameter sent as text ('t'), as '1' or '0'
  // after its truth ('f'), or taken and not sent ('-').
  function command(name, kind, params) {
    var call = ANSWER[kind];
    // Split now, before any script of the page runs.
    var letters = params.split('');
    var f = function () {
      var a = [name];
      for (var i = 0, n = 1; i < letters.length; i++) {
        if (letters[i] === 't') a[n++] = arguments[i];
        else if (letters[i] === 'f') a[n++] = arguments[i] ? '1' : '0';
      }
      return apply(call, null, a);
    };
    // As a method written out by hand would be.
    defineProperty(f, 'name', { value: name });
    defineProperty(f, 'length', { value: letters.length });
    return f;
  }

  // The engine's conversion to UTF-8 stops at a lone surrogate (a text cut
  // in the middle of an emoji), so a request goes well-formed: U+FFFD for it.
  var toWellFormed = String.prototype.toWellFormed;
  var replace = String.prototype.replace;
  var LONE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

  function wellFormed(t) {
    return typeof toWellFormed === 'function' ? apply(toWellFormed, t, [])
        : apply(replace, t, [LONE, '\uFFFD']);
  }

  // A request is one text framed as a synchronous call is, "req" and its
  // six fields: the shell reads one string, not an object field by field.
  function fire(id, method, path, body, referer, headers) {
    var n = id || 0;
    var m = method || 'GET';
    var p = path || '';
    var t = 'kvl:' + CAPABILITY + 'req' +
        SEP + (typeof n === 'number' ? String(n) : '0') +
        SEP + framed(typeof m === 'string' ? m : 'GET') +
        SEP + framed(typeof p === 'string' ? p : '') +
        SEP + framed(body) + SEP + framed(referer) + SEP + framed(headers);
    send(wellFormed(t));
  }

  // The page's own dialogs carry the capability as well: the shell shows
  // none without it, so a frame of another origin cannot hold the window
  // with a stream of them.
  var DIALOG = 'kvl:' + CAPABILITY + ':';
  window.alert = function (m) {
    apply(alert, window, [DIALOG + (arguments.length ? String(m) : '')]);
  };
  window.confirm = function (m) {
    return apply(confirm, window, [DIALOG + (arguments.length ? String(m) : '')]);
  };

  // The methods this script answers itself or sends as request messages.
  var OWN = {
    req: function (id, method, path, body, referer) {
      fire(id, method, path, body, referer, '');
    },
    req2: function (id, method, path, body, referer, headers) {
      fire(id, method, path, body, referer, headers);
    },
    // Always in the foreground here, so a page timer does what the Android
    // edition's native wake-up does.
    wake: function (id, ms) {
      var d = Number(ms);
      if (isNaN(d)) d = 0;
      setTimeout(function () {
        if (typeof window.__bgWake === 'function') window.__bgWake(id);
      }, Math.max(0, d));
    },

    // Capabilities this shell does not have: fixed answers keep the page's
    // blocks for them hidden.
    dingState: function () { return ''; },
    dingList: function () { return '[]'; },
    dingClear: function () {},
    dingGrant: function () { return false; },
    wxState: function () { return ''; },
    wxLogin: function () {},
    wxSendSms: function () {},
    wxLoginSms: function () {},
    wxCard: function () {},
    wxLogout: function () {},
    permState: function () { return ''; },
    permOpen: function () { return '这个版本打不开系统设置'; }
  };

  // Every method the page finds, written in by the shell from its command
  // table: [name, kind, parameters]. A command ('text', 'bool' or 'int')
  // becomes a call of the shell; the others ('fire', 'local') are the
  // script's own above.
  var METHODS = [/*@KORVEL_METHODS@*/];
  var A = {};
  for (var r = 0; r < METHODS.length; r++) {
    var row = METHODS[r];
    A[row[0]] = ANSWER[row[1]] ? command(row[0], row[1], row[2]) : OWN[row[0]];
  }

  window.Android = A;
})();
