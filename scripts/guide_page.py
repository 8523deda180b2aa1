#!/usr/bin/env python3
"""The user's guide as a page: Markdown to one self-contained HTML file, and that file opened
in headless Chromium to check that every resource loads and to print it to PDF.

  guide_page.py html GUIDE.md OUT.html
      Converts the Markdown with cmark-gfm (tables), adds heading anchors, a table of contents,
      image sizes and the style sheet. The images stay beside the page; nothing is fetched.

  guide_page.py open PAGE.html [--pdf OUT.pdf]
      Opens the page in headless Chromium (Debian's /usr/bin/chromium, driven over its
      DevTools pipe) and prints a JSON report: every failed load, every console error, every
      request that left the machine's own files, and every image that did not decode. Exits 1
      if any of them happened. With --pdf it also prints the page to an A4 PDF.
"""

import base64
import fcntl
import html
import json
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata

CHROMIUM = os.environ.get("SQUALION_CHROMIUM", "/usr/bin/chromium")

# Headless, and nothing that talks to the network on its own: this machine has none, and the
# page must not need one.
CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-default-apps",
    "--disable-extensions",
    "--mute-audio",
    "--hide-scrollbars",
    "--remote-debugging-pipe",
]

STYLE = """
:root { --ink: #222326; --soft: #5d6166; --rule: #d9d7d0; --accent: #8a5a14; --panel: #f5f4ef; }
html { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: var(--ink); background: #fff; }
body { max-width: 800px; margin: 0 auto; padding: 24px 28px 48px; font-size: 15px; line-height: 1.5; }
h1 { font-size: 30px; margin: 8px 0 4px; letter-spacing: 0.02em; }
h1 + p { color: var(--soft); font-size: 16px; margin-top: 0; }
h2 { font-size: 22px; margin: 36px 0 8px; padding-bottom: 4px; border-bottom: 2px solid var(--rule); }
h3 { font-size: 17px; margin: 24px 0 6px; }
h2, h3 { break-after: avoid; page-break-after: avoid; }
a { color: var(--accent); }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 13px; background: var(--panel); padding: 0 3px; border-radius: 3px; }
pre { background: var(--panel); padding: 10px 12px; border-radius: 4px; overflow-x: auto; break-inside: avoid; }
pre code { padding: 0; font-size: 12.5px; }
table { border-collapse: collapse; margin: 10px 0 14px; font-size: 13.5px; break-inside: avoid; }
th, td { border-bottom: 1px solid var(--rule); padding: 4px 10px 4px 0; text-align: left; vertical-align: top; }
th { border-bottom: 2px solid var(--rule); }
img { max-width: 100%; height: auto; display: block; margin: 8px 0; }
p:has(> img) { break-inside: avoid; display: flex; flex-wrap: wrap; gap: 12px; margin: 12px 0 4px; }
p:has(> img) img { margin: 0; }
p:has(> img + img) img { width: calc(50% - 6px); }
p:has(> img) + p { margin-top: 2px; color: var(--soft); font-size: 14px; }
blockquote { margin: 12px 0; padding: 6px 14px; background: var(--panel); border-left: 4px solid var(--accent); }
nav.contents { background: var(--panel); padding: 8px 16px; margin: 16px 0 8px; border-radius: 4px; font-size: 14px; }
nav.contents ol { margin: 4px 0; padding-left: 22px; columns: 2; }
@page { size: A4; margin: 14mm 14mm 16mm; }
@media print {
  body { max-width: none; padding: 0; font-size: 10.5pt; }
  h2 { margin-top: 22px; }
  a { color: var(--ink); text-decoration: none; }
}
"""


def slug(text):
    text = unicodedata.normalize("NFKD", html.unescape(re.sub(r"<[^>]+>", "", text)))
    text = re.sub(r"[^\w\s-]", "", text.encode("ascii", "ignore").decode()).strip().lower()
    return re.sub(r"[\s_-]+", "-", text)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"guide_page.py: {path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def make_html(markdown_path, out_path):
    folder = os.path.dirname(os.path.abspath(markdown_path))
    body = subprocess.run(["cmark-gfm", "--extension", "table", "--validate-utf8", markdown_path],
                          check=True, capture_output=True, text=True).stdout

    # Anchors for the headings, and the contents list from the second-level ones.
    used, contents = set(), []

    def anchor(match):
        level, inner = match.group(1), match.group(2)
        name = slug(inner) or "section"
        while name in used:
            name += "-x"
        used.add(name)
        if level == "2":
            contents.append((name, inner))
        return f'<h{level} id="{name}">{inner}</h{level}>'

    body = re.sub(r"<h([23])>(.*?)</h\1>", anchor, body)

    def sized(match):
        src = html.unescape(match.group(1))
        width, height = png_size(os.path.join(folder, src))
        return f'{match.group(0)[:-3]} width="{width}" height="{height}" />'

    body = re.sub(r'<img src="([^"]+)"[^>]*/>', sized, body)

    title_match = re.search(r"<h1>(.*?)</h1>", body)
    title = re.sub(r"<[^>]+>", "", title_match.group(1)) if title_match else "Squalion"
    toc = "".join(f'<li><a href="#{name}">{inner}</a></li>' for name, inner in contents)
    nav = f'<nav class="contents"><strong>Contents</strong><ol>{toc}</ol></nav>\n'
    # The contents follow the title and its first paragraph.
    first_h2 = body.find("<h2")
    if first_h2 >= 0:
        body = body[:first_h2] + nav + body[first_h2:]

    page = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<title>{title}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n{body}</body>\n</html>\n"
    )
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(page)


class Chromium:
    """One headless Chromium, spoken to over its DevTools pipe (JSON messages ended by NUL)."""

    def __init__(self):
        self.profile = tempfile.TemporaryDirectory(prefix="squalion-chromium-")
        # Its log goes to a file: a full pipe would stop it.
        self.log = open(os.path.join(self.profile.name, "chromium.log"), "w+b")
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        # The child's ends move above 9 first, so that the redirections below cannot overwrite them.
        to_child_r, from_child_w = (self._above_nine(fd) for fd in (to_child_r, from_child_w))
        # Chromium reads commands from fd 3 and writes answers and events to fd 4.
        script = f'exec "$0" "$@" 3<&{to_child_r} 4>&{from_child_w} {to_child_r}<&- {from_child_w}>&-'
        self.process = subprocess.Popen(
            ["bash", "-c", script, CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={self.profile.name}", "about:blank"],
            pass_fds=(to_child_r, from_child_w), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.log)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    @staticmethod
    def _above_nine(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
        os.close(fd)
        return moved

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("Chromium did not answer in time")
            ready, _, _ = select.select([self.from_child], [], [], 0.5)
            if ready:
                chunk = os.read(self.from_child, 1 << 16)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe: " + self.stderr_text())
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=60.0):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method, timeout=60.0):
        deadline = time.monotonic() + timeout
        for event in self.events:
            if event.get("method") == method:
                return event
        while True:
            event = self._read_message(deadline)
            self.events.append(event)
            if event.get("method") == method:
                return event

    def drain(self, seconds):
        """Collects the events that arrive within the given time."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                self.events.append(self._read_message(deadline))
        except TimeoutError:
            pass

    def stderr_text(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-2000:]

    def close(self):
        try:
            self.call("Browser.close", timeout=10.0)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_child)
        os.close(self.from_child)
        self.log.close()
        self.profile.cleanup()


FOOTER = ('<div style="font-family: DejaVu Sans, sans-serif; font-size: 8px; color: #777; width: 100%; '
          'text-align: center;">Squalion User Guide &middot; <span class="pageNumber"></span> / '
          '<span class="totalPages"></span></div>')


def open_page(page_path, pdf_path=None):
    url = "file://" + os.path.abspath(page_path)
    browser = Chromium()
    report = {"page": url, "failed_loads": [], "console_errors": [], "outside_requests": [], "broken_images": []}
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Network", "Log", "Runtime", "Page"):
            browser.call(f"{domain}.enable", session=session)
        browser.events.clear()
        browser.call("Page.navigate", {"url": url}, session=session)
        browser.wait_for("Page.loadEventFired")
        browser.drain(0.5)

        state = browser.call("Runtime.evaluate", {
            "expression": "JSON.stringify({title: document.title, text: document.body.innerText.length,"
                          " images: Array.from(document.images).map(i => [i.getAttribute('src'),"
                          " i.complete && i.naturalWidth > 0])})",
            "returnByValue": True}, session=session)
        facts = json.loads(state["result"]["value"])
        report["title"] = facts["title"]
        report["text_characters"] = facts["text"]
        report["images"] = len(facts["images"])
        report["broken_images"] = [src for src, ok in facts["images"] if not ok]

        requests = {}
        for event in browser.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Network.requestWillBeSent":
                request_url = params["request"]["url"]
                requests[params["requestId"]] = request_url
                if not request_url.startswith(("file:", "data:", "about:")):
                    report["outside_requests"].append(request_url)
            elif method == "Network.loadingFailed":
                report["failed_loads"].append(f'{requests.get(params["requestId"], "?")}: {params.get("errorText")}')
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                entry = params["entry"]
                report["console_errors"].append(f'{entry.get("text")} {entry.get("url", "")}'.strip())
            elif method == "Runtime.exceptionThrown":
                report["console_errors"].append(params["exceptionDetails"].get("text", "exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                report["console_errors"].append(" ".join(str(a.get("value")) for a in params.get("args", [])))

        if pdf_path:
            printed = browser.call("Page.printToPDF", {
                "printBackground": True, "preferCSSPageSize": True, "displayHeaderFooter": True,
                "headerTemplate": "<div></div>", "footerTemplate": FOOTER,
                "generateDocumentOutline": True, "generateTaggedPDF": True}, session=session, timeout=120.0)
            with open(pdf_path, "wb") as f:
                f.write(base64.b64decode(printed["data"]))
            report["pdf"] = os.path.abspath(pdf_path)
    finally:
        browser.close()

    problems = report["failed_loads"] + report["console_errors"] + report["outside_requests"] + report["broken_images"]
    print(json.dumps(report, indent=2))
    return 1 if problems else 0


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "html":
        make_html(arguments[1], arguments[2])
        return 0
    if len(arguments) in (2, 4) and arguments[0] == "open" and (len(arguments) == 2 or arguments[2] == "--pdf"):
        return open_page(arguments[1], arguments[3] if len(arguments) == 4 else None)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
