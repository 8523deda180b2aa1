// The page opened with ?test keeps every problem it meets in window.squalionProblems: an
// uncaught exception or rejection, a console error or failed assertion, a file that did not
// load, a request the content policy blocked. Browsers whose automation reports no console
// (WebKit's WebDriver) are tested through this list. A classic script, so that it runs before
// any module of the page.
(() => {
  if (!new URLSearchParams(location.search).has('test')) return;
  const problems = [];
  window.squalionProblems = problems;
  const text = (value) => (value instanceof Error ? value.stack || String(value) : typeof value === 'string' ? value : JSON.stringify(value) ?? String(value));
  // Capturing: a file that does not load fires its error on the element, without bubbling.
  addEventListener('error', (event) => {
    const target = event.target;
    if (target && target !== window && (target.src || target.href)) problems.push(`failed request: ${target.src || target.href}`);
    else problems.push(`exception: ${event.message}${event.error?.stack ? ` ${event.error.stack}` : ''} (${event.filename || 'page'}:${event.lineno})`);
  }, true);
  addEventListener('unhandledrejection', (event) => problems.push(`exception: unhandled rejection: ${text(event.reason)}`));
  document.addEventListener('securitypolicyviolation', (event) => problems.push(`outside request: ${event.blockedURI} (${event.violatedDirective})`));
  const error = console.error, assert = console.assert;
  console.error = function (...args) {
    problems.push(`console.error: ${args.map(text).join(' ')}`);
    return error.apply(this, args);
  };
  console.assert = function (condition, ...args) {
    if (!condition) problems.push(`console.assert: ${args.map(text).join(' ')}`);
    return assert.call(this, condition, ...args);
  };
})();
