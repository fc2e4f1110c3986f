#!/bin/sh
# Starts the RIFE runner in ncnn's CPU mode: without a hardware Vulkan device it is more than ten
# times faster than a software Vulkan device.
exec "$(dirname "$0")/vendor/rife-ncnn-vulkan" -g -1 "$@"
