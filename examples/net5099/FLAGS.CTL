; FLAGS.CTL - the nodelist flags of net 5099, the flag set of today's
; nodelist flag standard (FTS-5001), compiled into QUICK.LST.
;
;   FLAGS  flag ...        flags of the flags field
;   UFLAGS flag ...        user flags (written after a U)
;   RFLAGS flag <a,b>      a and b are redundant when flag is present
;   OFLAGS flag <new>      flag is replaced by new
;
; A flag written NAME:parameter (INA:host, IBN:port, IEM:address) is known
; when NAME is, and keeps its parameter. #? stands for mail hours strung
; together (#02#09), Tyz for the availability flags Txy, G* for gateways.

; Operating conditions
FLAGS CM MO LO ICM

; Modem capabilities
FLAGS V21 V22 V29 V32 V32B V32T V33 V34 H96 HST H14 H16 MAX PEP CSP ZYX Z19 VFC
FLAGS V90C V90S X2C X2S

; Error correction and compression
FLAGS MNP V42 V42B MN

; File and update requests
FLAGS XA XB XC XP XR XW XX

; Gateways
FLAGS G*

; Mail periods and availability
FLAGS #? #01 #02 #08 #09 #18 #20
FLAGS !01 !02 !08 !09 !18 !20
FLAGS Tyz

; ISDN capabilities
FLAGS V110L V110H V120L V120H X75 ISDN

; Internet: connections (with an optional :host or :port) and addresses
FLAGS IBN IFC IFT ITN IVM INA IP INO4
FLAGS IEM IMI ISE ITX IUC EMA EVY

; Robots
FLAGS PING TRACE

; User flags of the zone
UFLAGS ENC NC NEC REC ZEC RPK NPK CDP SDS SMH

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
