#!/usr/bin/env bash
# Makes the app's prompt sounds into resources/. Run by hand after changing a text; the
# MP3 files it makes are committed, so the build needs neither tool.
# Needs espeak-ng (its Mandarin voice "cmn") and ffmpeg with libmp3lame.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name: what the step asks of the user
prompts=(
  "greed.mp3|请确认摄像机的绿灯正在闪烁"
  "reset.mp3|请按住摄像机的复位键，直到摄像机发出提示音"
  "sound1.mp3|请调大手机音量，并将手机靠近摄像机"
  "sound2.mp3|点击发送声波按钮，让摄像机连上无线网"
  "code.mp3|请将二维码对准摄像机镜头，距离二十厘米左右"
)

# Mono 22.05 kHz at 48 kbit/s is plenty for a voice and keeps each file small; leading
# and trailing silence is cut so a prompt ends when its words do.
encode() { # input output
  ffmpeg -hide_banner -loglevel error -y -i "$1" \
    -af "silenceremove=start_periods=1:start_threshold=-50dB:stop_periods=-1:stop_duration=0.2:stop_threshold=-50dB" \
    -ac 1 -ar 22050 -c:a libmp3lame -b:a 48k -map_metadata -1 -write_xing 1 "$2"
}

for entry in "${prompts[@]}"; do
  name=${entry%%|*}
  text=${entry#*|}
  espeak-ng -v cmn -s 260 -w "$tmp/${name%.mp3}.wav" "$text"
  encode "$tmp/${name%.mp3}.wav" "$name"
  echo "$name: $text"
done

# The snapshot's shutter: two short clicks of filtered noise, the second one softer.
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "anoisesrc=d=0.04:c=white:r=22050:a=0.8:s=7" \
  -f lavfi -i "anoisesrc=d=0.05:c=pink:r=22050:a=0.5:s=11" \
  -filter_complex "[0]highpass=f=1500,afade=t=out:st=0:d=0.04[a];[1]bandpass=f=2500,afade=t=out:st=0:d=0.05,adelay=70[b];[a][b]amix=inputs=2:duration=longest:normalize=0,apad=pad_dur=0.05" \
  "$tmp/photo.wav"
ffmpeg -hide_banner -loglevel error -y -i "$tmp/photo.wav" -ac 1 -ar 22050 \
  -c:a libmp3lame -b:a 48k -map_metadata -1 photo.mp3
echo "photo.mp3: shutter click"
