woman
lady
lass
gal
dame
madam
missus
auntie
duchess
damsel
diva
empress
princess
old dear
girlie
