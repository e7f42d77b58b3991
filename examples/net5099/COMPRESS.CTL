; COMPRESS.CTL - the archivers of net 5099 (the Debian programs zip/unzip, arj
; and arc). %a stands for the archive, %f for the file to pack or the
; directory to unpack into. The extension letter names the archives:
; NET250.Z23 is a ZIP archive of NET250.123.

ARCHIVER  ARC
EXTENSION A??
ADD       arc a %a %f
; arc unpacks into the current directory only: the script changes into the
; target directory first.
EXTRACT   sh arc-extract.sh %a %f
IDENT     0,ARC
END

ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   unzip -o -j -qq %a -d %f
IDENT     0,PK
END

ARCHIVER  ARJ
EXTENSION J??
ADD       arj a -e -y %a %f
EXTRACT   arj e -y %a %f
IDENT     0,ARJ
END
