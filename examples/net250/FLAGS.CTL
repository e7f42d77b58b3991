; FLAGS.CTL - the nodelist flags net 250 accepts, compiled into QUICK.LST.
;
;   FLAGS  flag ...        flags of the flags field
;   UFLAGS flag ...        user flags (written after a U)
;   RFLAGS flag <a,b>      a and b are redundant when flag is present
;   OFLAGS flag <new>      flag is replaced by new
;
; Family entries: #? stands for mail hours strung together (#02#09),
; Tyz for the availability flags Txy, G* for gateway flags (GUUCP),
; and IBN, IFC ... also cover their ":port" or ":address" forms.

; Operating conditions
FLAGS CM MO LO ICM

; Modem capabilities
FLAGS V21 V22 V29 V32 V32B V33 V34 V42 V42B MNP
FLAGS H96 HST H14 H16 MAX PEP CSP ZYX Z19 VFC V32T
FLAGS V90C V90S X2C X2S

; Compression
FLAGS MN

; File and update requests
FLAGS XA XB XC XP XR XW XX

; Gateways
FLAGS G*

; Mail hours and availability
FLAGS #? #01 #02 #08 #09 #17 #18 #20
FLAGS !01 !02 !08 !09 !17 !18 !20
FLAGS Tyz

; Internet connectivity
FLAGS IBN IFC IFT ITN IVM IP INA INO4
FLAGS IMI ISE ITX IUC IEM EVY EMA

; ISDN capabilities
FLAGS V110L V110H V120L V120H X75 ISDN

; Robot flags
FLAGS PING TRACE

; Authorised user flags
UFLAGS NC ZEC REC NEC RPK NPK ENC CDP SDS SMH

; One modem flag implies the others
RFLAGS V32B <V32>
RFLAGS V42B <V42>
RFLAGS HST  <MNP>
RFLAGS H14  <HST,MNP>
RFLAGS H16  <H14,HST,MNP,V42B,V42>
RFLAGS V32T <V32B,V32>
RFLAGS ZYX  <V32B,V32,V42B,V42>
RFLAGS Z19  <ZYX,V32B,V32,V42B,V42>

; Old or spelled-out forms
OFLAGS V32BIS <V32B>
OFLAGS V42BIS <V42B>
OFLAGS V.32B  <V32B>
OFLAGS V.34   <V34>
OFLAGS BINKP  <IBN>
OFLAGS TELNET <ITN>
