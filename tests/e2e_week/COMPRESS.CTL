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
