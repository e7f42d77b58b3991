#!/bin/sh
# Unpacks the ARC archive $1 into the directory $2 (arc itself always unpacks
# into the current directory).
case "$1" in
  /*) archive="$1" ;;
  *) archive="$PWD/$1" ;;
esac
cd "$2" && exec arc xo "$archive"
