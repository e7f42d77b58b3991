ARCHIVER  ZIP
EXTENSION Z??
ADD       zip -j -q %a %f
EXTRACT   unzip -o -j -qq %a -d %f
IDENT     0,PK
END
