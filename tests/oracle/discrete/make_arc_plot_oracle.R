# Reference values for the arc elasticities (;Arc) and the [PLOT] scenario after the
# conditional logit Rhs=one,gcost,wait on travelmode.csv, taken at the parameters mnl.theta of
# effects_reference.txt (the tests run ;Start= them with ;Maxit=0).
# - Arc elasticities: per situation the probabilities P0 at the base attributes and P1 at the
#   scenario's, and per changed attribute x of alternative k:
#   E(k, j) = mean over situations of (P1_j - P0_j) * (x0 + x1)/2 / ((P0_j + P1_j)/2 * (x1 - x0)),
#   or with ;Pwt the sum of P0_j times the same term divided by the sum of P0_j. Scenarios:
#   gcost(car)=[*]1.1; gcost(car)=[*]1.1/wait(train)=[+]5 (two changes); gcost(car)={60}80
#   (base value 60 for the arc base).
# - [PLOT]: the mean probabilities with gcost of car fixed at each plot value: the list
#   40,10,30,20 (sorted), the range 0(1)100 (widened to 21 values 0, 5, ..., 100), and a list
#   whose largest share lies between 0.4 and 0.5.
# - The merge of revealed- and stated-preference data on rpsp_merge.csv (see below): the
#   counts of the box and the shares of the matched stated-preference situations, base and
#   with cost of a1 times 1.2.
# Run from this folder: Rscript make_arc_plot_oracle.R (writes arc_plot_reference.txt and
# rpsp_merge.csv).
options(digits = 17)
tm <- read.csv("travelmode.csv")
n <- nrow(tm) / 4
idx <- function(a) seq(a, nrow(tm), by = 4)
gcost <- sapply(1:4, function(a) tm$gcost[idx(a)])
wait <- sapply(1:4, function(a) tm$wait[idx(a)])
ref <- readLines("effects_reference.txt")
b <- as.numeric(strsplit(grep("^mnl.theta ", ref, value = TRUE), " +")[[1]][-1])
prob <- function(G, W) {
  U <- b[1] * G + b[2] * W + matrix(c(b[3], b[4], b[5], 0), nrow(G), 4, byrow = TRUE)
  E <- exp(U - apply(U, 1, max))
  E / rowSums(E)
}
out <- file("arc_plot_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor), out)
put("mnl.theta", b)
arc <- function(P0, P1, x0, x1, weighted = FALSE) {
  term <- (P1 - P0) * ((x0 + x1) / 2) / ((P0 + P1) / 2 * (x1 - x0))
  if (weighted) colSums(P0 * term) / colSums(P0) else colMeans(term)
}
P0 <- prob(gcost, wait)
G1 <- gcost; G1[, 4] <- 1.1 * gcost[, 4]
P1 <- prob(G1, wait)
put("arc.scale.car.gcost", arc(P0, P1, gcost[, 4], G1[, 4]))
put("arc.scale.pwt.car.gcost", arc(P0, P1, gcost[, 4], G1[, 4], TRUE))
W1 <- wait; W1[, 2] <- wait[, 2] + 5
P2 <- prob(G1, W1)
put("arc.two.car.gcost", arc(P0, P2, gcost[, 4], G1[, 4]))
put("arc.two.train.wait", arc(P0, P2, wait[, 2], W1[, 2]))
G60 <- gcost; G60[, 4] <- 60
G80 <- gcost; G80[, 4] <- 80
put("arc.base.car.gcost", arc(prob(G60, wait), prob(G80, wait), G60[, 4], G80[, 4]))
shares_at <- function(v) sapply(v, function(x) { G <- gcost; G[, 4] <- x; colMeans(prob(G, wait)) })
put("plot.list.values", c(10, 20, 30, 40))
put("plot.list.shares", shares_at(c(10, 20, 30, 40)))  # by value, then alternative
put("plot.range.values", seq(0, 100, by = 5))
put("plot.range.shares", shares_at(seq(0, 100, by = 5)))
# The largest share between 0.4 and 0.5: car's share falls with its gcost; start where it is
# 0.45.
v45 <- uniroot(function(x) shares_at(x)[4] - 0.45, c(0, 200))$root
vals <- round(v45, 3) + c(0, 10, 20, 30)
put("plot.mid.values", vals)
put("plot.mid.max", max(shares_at(vals)))

# ---------------------------------------------------------------- the RP/SP merge
# rpsp_merge.csv (written here, seed 106): 200 persons; persons 1..170 have one revealed-
# preference situation (sp = 0) of two rows (alternatives 1 and 2), every person four stated-
# preference situations (sp = 1) of three rows; Lhs=choice,nalt,alt; cost and time per row;
# choices drawn from the logit with cost -0.5 and time -0.3. dupid is person but 1 for person 2,
# whose revealed-preference observation then shares person 1's identifier.
set.seed(106)
b_merge <- c(-0.5, -0.3)
rows <- list()
draw_block <- function(person, sp, alts) {
  cost <- round(runif(length(alts), 1, 10), 2)
  time <- round(runif(length(alts), 1, 5), 2)
  u <- b_merge[1] * cost + b_merge[2] * time - log(-log(runif(length(alts))))
  data.frame(person = person, dupid = ifelse(person == 2, 1, person), sp = sp,
             choice = as.numeric(seq_along(alts) == which.max(u)), nalt = length(alts),
             alt = alts, cost = cost, time = time)
}
for (person in 1:200) {
  if (person <= 170) rows[[length(rows) + 1]] <- draw_block(person, 0, 1:2)
  for (s in 1:4) rows[[length(rows) + 1]] <- draw_block(person, 1, 1:3)
}
merge_data <- do.call(rbind, rows)
write.csv(merge_data, "rpsp_merge.csv")  # the first column, the row labels, as travelmode.csv
put("merge.theta", b_merge)
# Every stated-preference situation of a person with a revealed-preference observation, its
# alternatives 1 and 2 taken from that observation's rows.
rp <- merge_data[merge_data$sp == 0, ]
sp <- merge_data[merge_data$sp == 1 & merge_data$person %in% rp$person, ]
merged_shares <- function(cost_scale) {
  blocks <- split(seq_len(nrow(sp)), rep(seq_len(nrow(sp) / 3), each = 3))
  P <- t(sapply(blocks, function(r) {
    x <- sp[r, ]
    own <- rp[rp$person == x$person[1], ]
    cost <- c(own$cost[own$alt == 1], own$cost[own$alt == 2], x$cost[x$alt == 3])
    time <- c(own$time[own$alt == 1], own$time[own$alt == 2], x$time[x$alt == 3])
    cost <- cost * cost_scale
    u <- b_merge[1] * cost + b_merge[2] * time
    exp(u) / sum(exp(u))
  }))
  100 * colMeans(P)
}
put("merge.counts", c(nrow(rp) / 2, nrow(sp) / 3, 4 * 30, nrow(rp) / 2 + 800))
put("merge.base", merged_shares(c(1, 1, 1)))
put("merge.scenario", merged_shares(c(1.2, 1, 1)))
close(out)
