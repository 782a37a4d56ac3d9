# Compares two folders of screenshots pixel by pixel (ImageMagick's compare), file by file of
# the same relative path, and writes a table: the pixels that differ and the largest difference
# of one channel (0-255). Source this file, then:
#   compare_screenshots REFERENCE_DIR OTHER_DIR REPORT_FILE
# Returns 1 when a screenshot is missing on either side or cannot be read, else 0; the report
# says how many are identical and lists the others from the largest difference down.

compare_screenshots() {
  local reference=$1 other=$2 report=$3
  local rows total=0 identical=0 missing=0 failed=0 name a b pixels max
  rows=$(mktemp)
  while IFS= read -r name; do
    total=$((total + 1))
    a="$reference/$name" b="$other/$name"
    if [ ! -f "$b" ]; then
      echo "missing in $other: $name" >> "$rows.missing"
      missing=$((missing + 1))
      continue
    fi
    if cmp -s "$a" "$b"; then
      identical=$((identical + 1))
      continue
    fi
    # compare prints the count on stderr and exits 1 when the pictures differ, 2 on an error.
    pixels=$(compare -metric AE "$a" "$b" null: 2>&1) && true
    if [ $? -gt 1 ] || ! max=$(convert "$a" "$b" -compose difference -composite -separate \
      -evaluate-sequence max -format '%[fx:int(maxima*255+0.5)]' info: 2>&1); then
      echo "cannot compare: $name: $pixels" >> "$rows.missing"
      failed=$((failed + 1))
      continue
    fi
    if [ "$max" -eq 0 ]; then
      # Other bytes (PNG metadata, compression) of the same pixels.
      identical=$((identical + 1))
      continue
    fi
    printf '%3d %10.0f  %s\n' "$max" "$pixels" "$name" >> "$rows"
  done < <(cd "$reference" && find . -name '*.png' | sed 's|^\./||' | sort)
  while IFS= read -r name; do
    [ -f "$reference/$name" ] && continue
    echo "missing in $reference: $name" >> "$rows.missing"
    missing=$((missing + 1))
  done < <(cd "$other" && find . -name '*.png' | sed 's|^\./||' | sort)

  {
    echo "Screenshots of $other against $reference"
    echo "$total compared: $identical identical in every pixel, $(wc -l < "$rows") differ," \
      "$missing missing, $failed unreadable"
    echo "of those that differ: $(awk '$1 <= 10' "$rows" | wc -l) by at most 10 of 255 in any" \
      "channel, $(awk '$1 > 10' "$rows" | wc -l) by more"
    if [ -s "$rows" ]; then
      echo
      echo "max  pixels  screenshot (max: the largest difference of one channel, 0-255)"
      sort -k1,1nr -k3 "$rows"
    fi
    if [ -s "$rows.missing" ]; then
      echo
      cat "$rows.missing"
    fi
  } > "$report"
  rm -f "$rows" "$rows.missing"
  [ "$missing" -eq 0 ] && [ "$failed" -eq 0 ]
}
