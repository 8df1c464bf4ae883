# A text file handed to the converter: `mvn t.txt --output=out/*.png` is
# refused ("not an image file this program knows", status 1) from its first
# bytes, without the decoder host; vipsheader's refusal of the same file
# beside it. Both runs count only when they refused the file.
job_peers=(vips)

setup() { printf 'hello\n' >t.txt; }

ours() { ! "$MVN" "$work/t.txt" '--output=out/*.png'; }
vips() { ! /usr/bin/vipsheader "$work/t.txt"; }
check_output() {
  case $1 in
    ours) expect_log ours 'File not readable: not an image file this program knows' && [[ ! -e out/t.png ]] ;;
    *) return 0 ;;
  esac
}
