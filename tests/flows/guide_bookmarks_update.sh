#!/usr/bin/env bash
# The harvester guide's next version, for guide_bookmarks_update.flow: the page "bar_care" is
# gone (with the link to it) in every language, and "daily_checks" has a new English title.
# Usage: guide_bookmarks_update.sh CONTENT_DIR
set -euo pipefail
tree=$1/guides/harvester-h8/tree
python3 - "$tree" <<'PY'
import json, pathlib, sys
pages = pathlib.Path(sys.argv[1]) / "pages"
for language in pages.iterdir():
    (language / "bar_care.text").unlink(missing_ok=True)
    tension = language / "chain_tension.text"
    page = json.loads(tension.read_text(encoding="utf-8"))
    page["rows"] = [row for row in page["rows"]
                    if all(c.get("settings", {}).get("link") != "bar_care"
                           for c in row.get("components", []))]
    tension.write_text(json.dumps(page, ensure_ascii=False, indent=2), encoding="utf-8")
daily = pages / "en" / "daily_checks.text"
page = json.loads(daily.read_text(encoding="utf-8"))
page["title"] = "Daily checks before work"
daily.write_text(json.dumps(page, ensure_ascii=False, indent=2), encoding="utf-8")
PY
