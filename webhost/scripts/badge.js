// navigator.setAppBadge and navigator.clearAppBadge (W3C Badging API) for
// the service's pages. Neither engine offers them to an embedded page, so
// the host defines them here and shows the badge itself. Runs in every
// frame: a frame whose origin is not the top-level page's is refused with a
// SecurityError, as the standard asks, and sends nothing.
(function () {
  'use strict';
  if (typeof Navigator !== 'function' || !('navigator' in window)) return;
  const NavigatorType = Navigator;
  const reject = (name, text) => Promise.reject(new DOMException(text, name));

  // WebIDL's [EnforceRange] unsigned long long: ToNumber (a TypeError for a
  // BigInt or a Symbol), NaN and the infinities refused, the fraction
  // dropped, then the range 0 .. 2^53 - 1.
  function enforceRange(value) {
    const number = +value;
    if (!Number.isFinite(number)) throw new TypeError('The badge contents must be a finite number');
    const whole = Math.trunc(number);
    if (whole < 0 || whole > Number.MAX_SAFE_INTEGER) {
      throw new TypeError('The badge contents are outside the range of unsigned long long');
    }
    return whole === 0 ? 0 : whole;
  }

  // The top-level page's origin can be read only from a frame of that
  // origin; any other frame gets a SecurityError from the engine.
  function sameOriginAsTop() {
    try {
      return window.top.location.origin === window.location.origin && window.location.origin !== 'null';
    } catch (failure) {
      return false;
    }
  }

  // The steps both methods share once their receiver and argument are
  // checked. The
  // message goes through the top-level page's channel: only the top-level
  // page keeps it, and only a frame of its own origin reaches it.
  function setBadge(contents) {
    const top = window.top;
    if (top === null) return reject('InvalidStateError', 'The document is not fully active');
    if (!sameOriginAsTop()) {
      return reject('SecurityError', 'The badge can be set only by a document of the top-level page\'s origin');
    }
    try {
      top.ipc.postMessage(JSON.stringify({ appBadge: contents }));
    } catch (failure) {
      return Promise.reject(failure);
    }
    return Promise.resolve(undefined);
  }

  // Written as methods, so that like the engine's own operations they
  // are not constructors; the argument is optional, so the method's length
  // is 0, and a missing or undefined one means the flag.
  const methods = {
    setAppBadge(...args) {
      if (!(this instanceof NavigatorType)) return Promise.reject(new TypeError('Illegal invocation'));
      const contents = args[0];
      let converted = true;
      if (contents !== undefined) {
        try {
          converted = enforceRange(contents);
        } catch (failure) {
          return Promise.reject(failure);
        }
      }
      return setBadge(converted);
    },
    clearAppBadge() {
      if (!(this instanceof NavigatorType)) return Promise.reject(new TypeError('Illegal invocation'));
      return setBadge(0);
    },
  };
  for (const name of ['setAppBadge', 'clearAppBadge']) {
    Object.defineProperty(NavigatorType.prototype, name, {
      value: methods[name],
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
})();
