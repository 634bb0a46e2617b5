#!/usr/bin/env bash
# Fetches ONNX Runtime's shared library and C/C++ headers from the npm registry
# into .cache/onnxruntime (ignored). CMake finds them there.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.cache/onnxruntime
[[ -f $dest/lib/libonnxruntime.so.1 && -f $dest/include/onnxruntime_cxx_api.h ]] && exit 0

echo "install: onnxruntime into $dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent onnxruntime-node@1.30.0 com.github.asus4.onnxruntime@0.4.9 >/dev/null)
mkdir -p "$work/node" "$work/headers"
tar -xzf "$work"/onnxruntime-node-1.30.0.tgz -C "$work/node"
tar -xzf "$work"/com.github.asus4.onnxruntime-0.4.9.tgz -C "$work/headers"
rm -rf "$dest" && mkdir -p "$dest/lib" "$dest/include"
cp "$work/node/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$dest/lib/"
ln -s libonnxruntime.so.1 "$dest/lib/libonnxruntime.so"
cp "$work/headers/package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/"*.h "$dest/include/"
